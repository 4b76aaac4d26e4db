// One terminal of a tab's split layout: an xterm.js terminal bound to the back-end
// session named by the pane's id, with its dialogs, search bar, scrollbar and the
// resource poll that feeds the tab's right sidebar.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { IDisposable } from "@xterm/xterm";
import { listen, type EventMessage, type UnlistenFn } from "../lib/bridge";
import { DEFAULT_FONT_SIZE, MAX_FONT_SIZE, MIN_FONT_SIZE } from "../lib/storage";
import { TAB_SEARCH, TERMINAL_THEME_CHANGED } from "../lib/windowEvents";
import { isLocalHost, type Host } from "../hosts/host";
import { storedTerminalTheme, type TerminalTheme } from "../themes/terminalThemes";
import { useLanguage } from "../i18n/useLanguage";
import { ConnectingOverlay } from "../components/dialogs/ConnectingOverlay";
import { ErrorDialog } from "../components/dialogs/ErrorDialog";
import { HostKeyDialog } from "../components/dialogs/HostKeyDialog";
import type { HostKeyQuestion } from "../components/dialogs/hostKeyQuestion";
import {
  applySettings,
  createTerminal,
  hideRenderer,
  openTerminal,
  remeasureFont,
  showRenderer,
  whenTerminalFontReady,
} from "./createTerminal";
import { createKeyHandler } from "./keyHandler";
import { PaneSession, type PaneSetup } from "./paneSession";
import { transportFor } from "./transport";
import { useResourcePoll } from "./useResourcePoll";
import { SearchBar, type SearchCounter } from "./SearchBar";
import { currentMatchNumber, scanMatches, SEARCH_DECORATIONS } from "./searchScan";
import { applyShiftSelection, type ShiftSelectionState } from "./selection";
import {
  cancelPendingTimers,
  mountedCount,
  notePaneMounted,
  notePaneUnmounted,
  scheduleRelease,
  terminalCache,
  type CachedTerminal,
} from "./sessionRegistry";
import { findViewport, hideNativeScrollbar, installScrollbar, installSelectionHelpers } from "./viewportChrome";
import { PaneSidebar, type SidebarPaneId } from "./PaneSidebar";
import type { Skill } from "../skills/skills";
import type { Snippet } from "../snippets/snippets";

export interface TerminalPaneProps {
  host: Host;
  sessionId: string;
  initialCwd?: string;
  onCwdChange?(directory: string): void;
  isActive?: boolean;
  showRightSidebar?: boolean;
  rightSidebarPortalId?: string;
  isBroadcastInput?: boolean;
  onToggleBroadcastInput?(): void;
  onBroadcastData?(data: string): void;
  scrollbackLines?: number;
  fontSize?: number;
  onUpdateHost?(host: Host): void;
  onHostsRefresh?(): void;
  onClose?(): void;
  onSplitVertical?(): void;
  onSplitHorizontal?(): void;
  onFontSizeChange?(size: number): void;
  snippets?: readonly Snippet[];
  skills?: readonly Skill[];
  currentCwd?: string;
}

const FIT_AFTER_RESIZE_MS = 100;
const FIT_AFTER_CHANGE_MS = 50;
const noop = () => undefined;
const EMPTY_COUNTER: SearchCounter = { current: 0, total: 0 };

const clampFontSize = (size: number) => Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, size));

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

export function TerminalPane(props: TerminalPaneProps) {
  const {
    host,
    sessionId,
    isActive = false,
    showRightSidebar = false,
    isBroadcastInput = false,
    scrollbackLines = 2000,
    fontSize = DEFAULT_FONT_SIZE,
  } = props;
  const { t } = useLanguage();
  const local = isLocalHost(host);

  const propsRef = useRef(props);
  propsRef.current = props;
  const textsRef = useRef(t);
  textsRef.current = t;

  const hostRef = useRef<HTMLDivElement>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const thumbRef = useRef<HTMLDivElement>(null);
  const cachedRef = useRef<CachedTerminal | null>(null);
  const fitRef = useRef<() => void>(noop);
  const themeRef = useRef<TerminalTheme>(storedTerminalTheme());

  const [isConnected, setIsConnected] = useState(false);
  const [isConnecting, setIsConnecting] = useState(false);
  const [connectedAt, setConnectedAt] = useState<number | null>(null);
  const [lastDisconnectedAt, setLastDisconnectedAt] = useState<number | null>(null);
  const [lastDisconnectReason, setLastDisconnectReason] = useState<string | null>(null);
  const [hostKey, setHostKey] = useState<HostKeyQuestion & { open: boolean }>({
    open: false,
    fingerprint: "",
    keyType: null,
  });
  const [errorText, setErrorText] = useState<string | null>(null);
  const [theme, setTheme] = useState<TerminalTheme>(themeRef.current);
  const [sidebarPane, setSidebarPane] = useState<SidebarPaneId>("ai");

  const [searchOpen, setSearchOpen] = useState(false);
  const [searchText, setSearchText] = useState("");
  const [counter, setCounter] = useState<SearchCounter>(EMPTY_COUNTER);
  const [searchFocus, setSearchFocus] = useState(0);
  const searchTextRef = useRef("");
  const matchesRef = useRef<ReturnType<typeof scanMatches>>([]);
  const shiftSelection = useRef<ShiftSelectionState>({ ends: null });

  const poll = useResourcePoll(sessionId, isConnected && isActive && !local, host.method);

  const [session] = useState(
    () =>
      new PaneSession(() => propsRef.current, {
        setIsConnected,
        setIsConnecting,
        setConnectedAt,
        setLastDisconnectedAt,
        setLastDisconnectReason,
        openHostKeyDialog: (question) => setHostKey({ open: true, ...question }),
        closeHostKeyDialog: () => setHostKey((current) => (current.open ? { ...current, open: false } : current)),
        setError: setErrorText,
        connectionClosedText: () => textsRef.current.terminal.connectionClosed,
      }),
  );

  const openSearch = useCallback(() => {
    setSearchOpen(true);
    setSearchFocus((n) => n + 1);
  }, []);

  /** Re-reads which recorded match the selection sits on. */
  const updateCurrentMatch = useCallback(() => {
    const term = cachedRef.current?.term;
    const start = term?.getSelectionPosition()?.start;
    const current = currentMatchNumber(matchesRef.current, start ? { row: start.y, col: start.x } : null);
    setCounter((previous) => (previous.current === current ? previous : { ...previous, current }));
  }, []);

  // Mount bookkeeping, before paint and before any earlier instance's teardown looks.
  useLayoutEffect(() => {
    notePaneMounted(sessionId);
    return () => notePaneUnmounted(sessionId);
  }, [sessionId]);

  // Terminal set-up, again whenever the session id or the connection settings change.
  useEffect(() => {
    const hostElement = hostRef.current;
    const track = trackRef.current;
    const thumb = thumbRef.current;
    if (!hostElement || !track || !thumb) return;
    const id = sessionId;
    const current = propsRef.current;
    const transport = () => transportFor(propsRef.current.host);

    setIsConnected(false);
    setConnectedAt(null);
    setLastDisconnectedAt(null);
    setLastDisconnectReason(null);
    poll.reset();
    hostElement.replaceChildren();
    cancelPendingTimers(id);

    const settings = {
      theme: themeRef.current,
      fontSize: current.fontSize ?? DEFAULT_FONT_SIZE,
      scrollback: current.scrollbackLines ?? 2000,
    };
    let cached = terminalCache.get(id);
    const created = !cached;
    if (cached) {
      applySettings(cached.term, settings);
      if (cached.term.element) hostElement.appendChild(cached.term.element);
      else openTerminal(cached.term, hostElement);
    } else {
      cached = createTerminal(settings);
      openTerminal(cached.term, hostElement);
    }
    const entry = cached;
    const { term, fitAddon, searchAddon } = entry;
    cachedRef.current = entry;
    const disposables: IDisposable[] = [];
    disposables.push(
      searchAddon.onDidChangeResults(({ resultIndex, resultCount }) =>
        setCounter({ current: resultIndex < 0 ? 0 : resultIndex + 1, total: resultCount }),
      ),
    );

    const scrollbar = installScrollbar(track, thumb, () => findViewport(hostElement));
    const fit = () => {
      if (hostElement.clientWidth <= 0 || hostElement.clientHeight <= 0) return;
      try {
        fitAddon.fit();
        const viewport = findViewport(hostElement);
        if (viewport) hideNativeScrollbar(viewport);
        scrollbar.update();
      } catch (error) {
        console.error("Error resizing terminal:", error);
      }
    };
    fitRef.current = fit;
    const setup: PaneSetup = { disposed: false, term, host: hostElement, fit };
    session.setup = setup;

    whenTerminalFontReady(() => {
      if (setup.disposed) return;
      remeasureFont(term);
      fit();
    });
    const removeSelectionHelpers = installSelectionHelpers(hostElement, term);
    if (created) terminalCache.set(id, entry);
    // The WebGL renderer only while the terminal is shown (a hidden tab holds no context).
    const visibility = new IntersectionObserver((changes) => {
      if (setup.disposed) return;
      if (changes[changes.length - 1].isIntersecting) showRenderer(entry);
      else hideRenderer(entry);
    });
    visibility.observe(hostElement);

    disposables.push(
      term.onResize(({ cols, rows }) => {
        transport().resize(id, rows, cols).catch(noop);
      }),
    );
    const firstFit = setTimeout(fit, FIT_AFTER_RESIZE_MS);

    term.attachCustomKeyEventHandler(
      createKeyHandler(term, {
        onReconnect: () => session.connect(),
        onSearch: openSearch,
        onSplitVertical: () => propsRef.current.onSplitVertical?.(),
        onSplitHorizontal: () => propsRef.current.onSplitHorizontal?.(),
        onSendData: (data) => session.onInput(data),
        onFontSizeChange: (step) =>
          propsRef.current.onFontSizeChange?.(clampFontSize((propsRef.current.fontSize ?? DEFAULT_FONT_SIZE) + step)),
        onResetFontSize: () => propsRef.current.onFontSizeChange?.(DEFAULT_FONT_SIZE),
      }),
    );

    // Subscribe to the session's events first; connect only once both are in place.
    const unlisteners: UnlistenFn[] = [];
    const subscribe = (name: string, handler: (message: EventMessage<unknown>) => void) =>
      listen(name, handler).then((unlisten) => {
        if (setup.disposed) {
          void unlisten();
          return false;
        }
        unlisteners.push(unlisten);
        return true;
      });
    Promise.all([
      subscribe(transport().dataEvent(id), ({ payload, hold, pace }) =>
        session.onOutput(typeof payload === "string" ? payload : String(payload ?? ""), hold?.(), pace),
      ),
      subscribe(transport().closeEvent(id), ({ payload }) => session.onSessionClosed(payload)),
    ])
      .then(([data, close]) => {
        if (data && close && !setup.disposed) session.connect();
      })
      .catch((error) => console.error("Failed to subscribe to terminal events:", error));

    disposables.push(term.onData((data) => session.onInput(data)));
    let resizeTimer: ReturnType<typeof setTimeout> | undefined;
    const observer = new ResizeObserver(() => {
      if (resizeTimer !== undefined) clearTimeout(resizeTimer);
      resizeTimer = setTimeout(fit, FIT_AFTER_RESIZE_MS);
    });
    observer.observe(hostElement);
    window.addEventListener("resize", fit);
    const viewport = findViewport(hostElement);
    const onScroll = () => scrollbar.update();
    viewport?.addEventListener("scroll", onScroll, { passive: true });
    disposables.push(term.onSelectionChange(updateCurrentMatch));

    return () => {
      const lastPane = mountedCount(id) === 0;
      session.detach(setup, lastPane);
      scrollbar.dispose();
      clearTimeout(firstFit);
      if (resizeTimer !== undefined) clearTimeout(resizeTimer);
      removeSelectionHelpers();
      for (const disposable of disposables) disposable.dispose();
      term.attachCustomKeyEventHandler(() => true);
      viewport?.removeEventListener("scroll", onScroll);
      visibility.disconnect();
      hideRenderer(entry);
      term.element?.remove();
      if (lastPane) {
        const { close } = transport();
        scheduleRelease(id, entry, () => {
          close(id).catch(noop);
        });
      }
      if (cachedRef.current === entry) cachedRef.current = null;
      fitRef.current = noop;
      for (const unlisten of unlisteners) void unlisten();
      observer.disconnect();
      window.removeEventListener("resize", fit);
    };
    // The set-up follows the session and its connection settings only; everything
    // else is read through refs when used.
  }, [sessionId, host.address, host.port, host.username, host.password, host.method]);

  // Theme: read again from storage whenever the settings announce a change.
  useEffect(() => {
    const onThemeChanged = () => {
      const next = storedTerminalTheme();
      themeRef.current = next;
      setTheme(next);
      const term = cachedRef.current?.term;
      if (term) term.options.theme = next;
    };
    window.addEventListener(TERMINAL_THEME_CHANGED, onThemeChanged);
    return () => window.removeEventListener(TERMINAL_THEME_CHANGED, onThemeChanged);
  }, []);

  useEffect(() => {
    const term = cachedRef.current?.term;
    if (term && term.options.fontSize !== fontSize) term.options.fontSize = fontSize;
    const timer = setTimeout(() => fitRef.current(), FIT_AFTER_CHANGE_MS);
    return () => clearTimeout(timer);
  }, [fontSize]);

  useEffect(() => {
    const term = cachedRef.current?.term;
    if (term && term.options.scrollback !== scrollbackLines) term.options.scrollback = scrollbackLines;
  }, [scrollbackLines]);

  // Fit after the sidebar opens or closes; the active pane also takes the focus.
  useEffect(() => {
    const timer = setTimeout(() => {
      fitRef.current();
      if (isActive) cachedRef.current?.term.focus();
    }, FIT_AFTER_CHANGE_MS);
    return () => clearTimeout(timer);
  }, [isActive, showRightSidebar]);

  // Broadcast toggle: before the terminal sees the key, in the active pane only. The
  // key stops here so the shell does not also receive it as a Tab.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!propsRef.current.isActive) return;
      if (!(event.metaKey || event.ctrlKey) || !event.shiftKey || event.key.toLowerCase() !== "i") return;
      event.preventDefault();
      event.stopPropagation();
      propsRef.current.onToggleBroadcastInput?.();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);

  // Shift selection while this pane is active and the keyboard focus is elsewhere.
  useEffect(() => {
    if (!isActive) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (isEditableTarget(event.target)) return;
      const term = cachedRef.current?.term;
      if (term && applyShiftSelection(term, shiftSelection.current, event)) event.preventDefault();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [isActive]);

  useEffect(() => {
    const onTabSearch = () => {
      if (propsRef.current.isActive) openSearch();
    };
    window.addEventListener(TAB_SEARCH, onTabSearch);
    return () => window.removeEventListener(TAB_SEARCH, onTabSearch);
  }, [openSearch]);

  // The sidebar shows the status pane while disconnected, and never resources locally.
  useEffect(() => {
    if (!isConnected || (local && sidebarPane === "resources")) {
      if (sidebarPane !== "status") setSidebarPane("status");
    }
  }, [isConnected, local, sidebarPane]);

  const onSearchTextChange = (text: string) => {
    setSearchText(text);
    searchTextRef.current = text;
    const cachedTerminal = cachedRef.current;
    if (!cachedTerminal) return;
    const { term, searchAddon } = cachedTerminal;
    if (!text) {
      searchAddon.clearDecorations();
      term.clearSelection();
      matchesRef.current = [];
      setCounter(EMPTY_COUNTER);
      return;
    }
    searchAddon.findNext(text, { decorations: SEARCH_DECORATIONS });
    const buffer = term.buffer.active;
    const rows: string[] = [];
    for (let row = 0; row < buffer.length; row++) rows.push(buffer.getLine(row)?.translateToString(true) ?? "");
    matchesRef.current = scanMatches(rows, text);
    const start = term.getSelectionPosition()?.start;
    setCounter({
      total: matchesRef.current.length,
      current: currentMatchNumber(matchesRef.current, start ? { row: start.y, col: start.x } : null),
    });
  };

  const findNext = () => {
    if (searchTextRef.current) cachedRef.current?.searchAddon.findNext(searchTextRef.current, { decorations: SEARCH_DECORATIONS });
  };
  const findPrevious = () => {
    if (searchTextRef.current) {
      cachedRef.current?.searchAddon.findPrevious(searchTextRef.current, { decorations: SEARCH_DECORATIONS });
    }
  };
  const closeSearch = () => {
    setSearchOpen(false);
    const cachedTerminal = cachedRef.current;
    if (!cachedTerminal) return;
    cachedTerminal.searchAddon.clearDecorations();
    cachedTerminal.term.clearSelection();
    cachedTerminal.term.focus();
  };

  /** The pane's dialogs hand the keyboard focus back to its terminal when they close. */
  const focusTerminal = () => cachedRef.current?.term.focus();

  /** Writes to this pane's session only (sidebar inserts never broadcast), then focuses. */
  const writeToPane = (text: string) => {
    if (!session.isConnected) return;
    session.send(text, false);
    cachedRef.current?.term.focus();
  };

  return (
    <div
      className="terminal-container relative min-h-0 min-w-0 flex-1 overflow-hidden"
      style={{ backgroundColor: theme.background }}
      data-no-select
      data-pane-id={sessionId}
      data-connected={isConnected ? "true" : "false"}
    >
      <div ref={hostRef} className="absolute bottom-0 left-2 right-0 top-1 overflow-hidden" data-terminal-host />
      <div ref={trackRef} className="pointer-events-none absolute bottom-1 right-1 top-1 z-10 w-2">
        <div
          ref={thumbRef}
          className="pointer-events-auto mx-auto w-1 rounded-full bg-mk-surface1 opacity-0 transition-opacity duration-150"
          style={{ height: 0 }}
        />
      </div>
      {isBroadcastInput && (
        <div
          className="pointer-events-none absolute right-2 top-2 z-20 flex h-5 w-5 items-center justify-center rounded-full bg-mk-yellow text-xs font-bold text-mk-base"
          title="Broadcast"
          data-broadcast-badge
        >
          ◎
        </div>
      )}
      {searchOpen && (
        <SearchBar
          text={searchText}
          counter={counter}
          placeholder={t.terminal.search}
          focusRequest={searchFocus}
          onTextChange={onSearchTextChange}
          onNext={findNext}
          onPrevious={findPrevious}
          onClose={closeSearch}
        />
      )}
      <PaneSidebar
        show={showRightSidebar}
        portalId={props.rightSidebarPortalId}
        activePane={sidebarPane}
        onPaneChange={setSidebarPane}
        host={host}
        sessionId={sessionId}
        isConnected={isConnected}
        isConnecting={isConnecting}
        connectedAt={connectedAt}
        lastDisconnectedAt={lastDisconnectedAt}
        lastDisconnectReason={lastDisconnectReason}
        resources={poll.resources}
        resourcesError={poll.resourcesError}
        netSpeed={poll.netSpeed}
        resourceHistory={poll.history}
        snippets={props.snippets ?? []}
        skills={props.skills ?? []}
        currentCwd={props.currentCwd ?? ""}
        getSelection={() => cachedRef.current?.term.getSelection() ?? ""}
        bracketedPaste={() => cachedRef.current?.term.modes.bracketedPasteMode ?? false}
        writeToPane={writeToPane}
      />
      <ConnectingOverlay
        isOpen={isConnecting && !local}
        host={host}
        onClose={() => session.abortConnecting()}
        returnFocus={focusTerminal}
      />
      <HostKeyDialog
        isOpen={hostKey.open}
        host={host}
        fingerprint={hostKey.fingerprint}
        keyType={hostKey.keyType}
        onClose={() => session.abortHostKey()}
        onContinue={() => void session.confirmHostKey(false)}
        onAddAndContinue={() => void session.confirmHostKey(true)}
        returnFocus={focusTerminal}
      />
      <ErrorDialog
        isOpen={errorText !== null}
        error={errorText ?? ""}
        onClose={() => setErrorText(null)}
        returnFocus={focusTerminal}
      />
    </div>
  );
}
