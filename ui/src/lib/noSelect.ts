// Elements marked with data-no-select (tab bar, terminal containers) start no browser
// text selection; the terminal keeps its own. Text marked data-selectable inside them
// (the host-key fingerprint) stays selectable.

export function cancelSelectionInNoSelect(event: Event): void {
  const target = event.target;
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  if (element?.closest("[data-no-select]") && !element.closest("[data-selectable]")) event.preventDefault();
}

/** Installs the capture-phase "selectstart" guard on the document; returns its removal. */
export function installNoSelectGuard(doc: Document = document): () => void {
  doc.addEventListener("selectstart", cancelSelectionInNoSelect, true);
  return () => doc.removeEventListener("selectstart", cancelSelectionInNoSelect, true);
}
