// What a pane adds around the emulator's viewport: copy on select, auto-scroll while
// a selection is dragged past an edge, and a thin scrollbar of its own.

import type { Terminal } from "@xterm/xterm";

const EDGE_PX = 48;
const AUTO_SCROLL_STEP_PX = 20;
const AUTO_SCROLL_EVERY_MS = 30;
const THUMB_MIN_PX = 24;
const THUMB_HIDE_MS = 800;
/** The viewport is made this much wider so its native scrollbar lies out of sight. */
const HIDDEN_SCROLLBAR_PX = 14;

export function findViewport(host: HTMLElement): HTMLElement | null {
  return host.querySelector<HTMLElement>(".xterm-viewport");
}

export function hideNativeScrollbar(viewport: HTMLElement): void {
  viewport.style.boxSizing = "content-box";
  viewport.style.width = `calc(100% + ${HIDDEN_SCROLLBAR_PX}px)`;
  viewport.style.paddingRight = `${HIDDEN_SCROLLBAR_PX}px`;
}

function scrollClamped(viewport: HTMLElement, delta: number): void {
  const range = viewport.scrollHeight - viewport.clientHeight;
  if (range <= 0) return;
  viewport.scrollTop = Math.min(range, Math.max(0, viewport.scrollTop + delta));
}

/** Copy on select and auto-scroll; returns the removal of every listener. */
export function installSelectionHelpers(host: HTMLElement, term: Terminal): () => void {
  const onMouseUpInHost = () => {
    if (!term.hasSelection()) return;
    const text = term.getSelection();
    navigator.clipboard?.writeText(text).catch(() => undefined);
  };

  let dragging = false;
  let repeat: ReturnType<typeof setInterval> | undefined;
  let direction = 0;
  const stopRepeat = () => {
    if (repeat !== undefined) clearInterval(repeat);
    repeat = undefined;
    direction = 0;
  };
  const startRepeat = (viewport: HTMLElement, delta: number) => {
    if (direction === delta) return;
    stopRepeat();
    direction = delta;
    scrollClamped(viewport, delta);
    repeat = setInterval(() => scrollClamped(viewport, delta), AUTO_SCROLL_EVERY_MS);
  };

  const onMouseDown = (event: MouseEvent) => {
    if (event.button === 0) dragging = true;
  };
  const onMouseMove = (event: MouseEvent) => {
    if (!dragging) return;
    const viewport = findViewport(host);
    if (!viewport) return;
    const rect = viewport.getBoundingClientRect();
    const fromBottom = rect.bottom - event.clientY;
    const fromTop = event.clientY - rect.top;
    if (fromBottom > 0 && fromBottom <= EDGE_PX) startRepeat(viewport, AUTO_SCROLL_STEP_PX);
    else if (fromTop > 0 && fromTop <= EDGE_PX) startRepeat(viewport, -AUTO_SCROLL_STEP_PX);
    else stopRepeat();
  };
  const onMouseUp = () => {
    dragging = false;
    stopRepeat();
  };

  host.addEventListener("mouseup", onMouseUpInHost);
  host.addEventListener("mousedown", onMouseDown);
  document.addEventListener("mousemove", onMouseMove);
  document.addEventListener("mouseup", onMouseUp);
  return () => {
    stopRepeat();
    host.removeEventListener("mouseup", onMouseUpInHost);
    host.removeEventListener("mousedown", onMouseDown);
    document.removeEventListener("mousemove", onMouseMove);
    document.removeEventListener("mouseup", onMouseUp);
  };
}

export interface Scrollbar {
  /** Redraws the thumb on the next animation frame (coalesced). */
  update(): void;
  dispose(): void;
}

/**
 * Drives the pane's thumb from the viewport's scroll position and scrolls the
 * viewport when the thumb is dragged. `getViewport` is asked anew on every use,
 * since a fit or a re-attach can replace the element.
 */
export function installScrollbar(
  track: HTMLElement,
  thumb: HTMLElement,
  getViewport: () => HTMLElement | null,
): Scrollbar {
  let frame: number | undefined;
  let hideTimer: ReturnType<typeof setTimeout> | undefined;
  let dragPointer: number | null = null;
  let thumbHeight = 0;

  const hide = () => {
    thumb.style.opacity = "0";
  };

  const draw = () => {
    frame = undefined;
    const viewport = getViewport();
    if (!viewport) return;
    const { scrollHeight, clientHeight, scrollTop } = viewport;
    if (scrollHeight <= clientHeight + 1) {
      thumb.style.opacity = "0";
      thumb.style.height = "0px";
      thumb.style.transform = "translateY(0px)";
      thumbHeight = 0;
      return;
    }
    const trackHeight = track.clientHeight;
    thumbHeight = Math.max(THUMB_MIN_PX, Math.round((clientHeight / scrollHeight) * trackHeight));
    const offset = Math.round((scrollTop / (scrollHeight - clientHeight)) * (trackHeight - thumbHeight));
    thumb.style.height = `${thumbHeight}px`;
    thumb.style.transform = `translateY(${offset}px)`;
    thumb.style.opacity = "1";
    if (hideTimer !== undefined) clearTimeout(hideTimer);
    hideTimer = setTimeout(() => {
      hideTimer = undefined;
      if (dragPointer === null) hide();
    }, THUMB_HIDE_MS);
  };

  const update = () => {
    if (frame === undefined) frame = requestAnimationFrame(draw);
  };

  const dragTo = (clientY: number) => {
    const viewport = getViewport();
    if (!viewport) return;
    const travel = track.clientHeight - thumbHeight;
    const range = viewport.scrollHeight - viewport.clientHeight;
    if (travel <= 0 || range <= 0) return;
    const top = Math.min(travel, Math.max(0, clientY - track.getBoundingClientRect().top - thumbHeight / 2));
    viewport.scrollTop = Math.round((top / travel) * range);
  };

  const onPointerDown = (event: PointerEvent) => {
    event.preventDefault();
    event.stopPropagation();
    dragPointer = event.pointerId;
    try {
      thumb.setPointerCapture(event.pointerId);
    } catch {
      // Capture is a convenience; moves over the thumb still arrive.
    }
    dragTo(event.clientY);
  };
  const onPointerMove = (event: PointerEvent) => {
    if (event.pointerId === dragPointer) dragTo(event.clientY);
  };
  const onPointerEnd = (event: PointerEvent) => {
    if (event.pointerId !== dragPointer) return;
    dragPointer = null;
    update();
  };

  thumb.addEventListener("pointerdown", onPointerDown);
  thumb.addEventListener("pointermove", onPointerMove);
  thumb.addEventListener("pointerup", onPointerEnd);
  thumb.addEventListener("pointercancel", onPointerEnd);

  return {
    update,
    dispose() {
      if (frame !== undefined) cancelAnimationFrame(frame);
      if (hideTimer !== undefined) clearTimeout(hideTimer);
      frame = undefined;
      hideTimer = undefined;
      thumb.removeEventListener("pointerdown", onPointerDown);
      thumb.removeEventListener("pointermove", onPointerMove);
      thumb.removeEventListener("pointerup", onPointerEnd);
      thumb.removeEventListener("pointercancel", onPointerEnd);
    },
  };
}
