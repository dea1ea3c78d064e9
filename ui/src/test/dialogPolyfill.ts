// jsdom knows <dialog> but not its modal methods. This stands in for them as
// far as the tests need: showModal() and close() set the open state, close()
// raises "close", and Escape raises a cancelable "cancel" on the topmost
// modal whose default is to close it, as browsers do.
export function installDialogPolyfill() {
  const proto = HTMLDialogElement.prototype as Partial<HTMLDialogElement>;
  if (typeof proto.showModal === "function") return;
  const modals: HTMLDialogElement[] = [];
  proto.showModal = function (this: HTMLDialogElement) {
    if (this.open) throw new DOMException("The dialog is already open.", "InvalidStateError");
    this.open = true;
    modals.push(this);
  };
  proto.show = function (this: HTMLDialogElement) {
    this.open = true;
  };
  proto.close = function (this: HTMLDialogElement) {
    if (!this.open) return;
    this.open = false;
    modals.splice(modals.indexOf(this) >>> 0, 1);
    this.dispatchEvent(new Event("close"));
  };
  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape") return;
    const top = modals.filter((d) => d.isConnected && d.open).at(-1);
    if (top && top.dispatchEvent(new Event("cancel", { cancelable: true }))) top.close();
  });
}
