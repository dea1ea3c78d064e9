// A scripted desktop shell for the browser tests, installed into the page
// before its own code runs. Commands answer from `answers` (a value, or
// {error} for a refusal), which a test may change later through
// window.__answers; commands without an answer wait until the test settles
// them with window.__settle (window.__waiting tells how many calls of a
// command wait). window.__emit delivers an event;
// window.__requestClose asks to close the window, as the window manager does;
// destroying the window fails while window.__answers.destroyWindow is an
// {error}.
export function installMockShell(answers) {
  const listeners = new Map();
  const closeHandlers = new Map();
  const pending = {};
  let next = 1;
  window.__calls = [];
  window.__answers = answers;
  window.__emit = (event, payload) => {
    for (const l of [...listeners.values()]) if (l.event === event) l.handler({ event, payload });
  };
  window.__requestClose = () => {
    for (const handler of [...closeHandlers.values()]) handler({ preventDefault() {} });
  };
  window.__waiting = (command) => (pending[command] ?? []).length;
  window.__settle = (command, value, failed = false) => {
    const waiting = (pending[command] ?? []).shift();
    if (!waiting) throw new Error(`no pending ${command}`);
    if (failed) waiting.reject(value);
    else waiting.resolve(value);
  };
  window.__ZUNA_SHELL__ = Object.freeze({
    label: "main",
    invoke(command, args) {
      window.__calls.push({ command, args });
      if (Object.prototype.hasOwnProperty.call(window.__answers, command)) {
        const a = window.__answers[command];
        return a && typeof a === "object" && "error" in a ? Promise.reject(a.error) : Promise.resolve(a);
      }
      return new Promise((resolve, reject) => (pending[command] ??= []).push({ resolve, reject }));
    },
    async listen(event, handler) {
      const id = next++;
      listeners.set(id, { event, handler });
      return id;
    },
    async unlisten(id) {
      listeners.delete(id);
    },
    async onCloseRequested(handler) {
      const id = next++;
      closeHandlers.set(id, handler);
      return id;
    },
    async offCloseRequested(id) {
      closeHandlers.delete(id);
    },
    async destroyWindow() {
      const a = window.__answers.destroyWindow;
      if (a && typeof a === "object" && "error" in a) throw a.error;
    },
  });
}
