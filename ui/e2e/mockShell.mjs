// A scripted desktop shell for the browser tests, installed into the page
// before its own code runs. Commands answer from `answers` (a value, or
// {error} for a refusal); commands without an answer wait until the test
// settles them with window.__settle. window.__emit delivers an event.
export function installMockShell(answers) {
  const listeners = new Map();
  const pending = {};
  let next = 1;
  window.__calls = [];
  window.__emit = (event, payload) => {
    for (const l of [...listeners.values()]) if (l.event === event) l.handler({ event, payload });
  };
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
      if (Object.prototype.hasOwnProperty.call(answers, command)) {
        const a = answers[command];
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
    async onCloseRequested() {
      return next++;
    },
    async offCloseRequested() {},
    async destroyWindow() {},
  });
}
