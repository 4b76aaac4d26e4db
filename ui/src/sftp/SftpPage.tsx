// The SFTP page: pick an SSH host, open a session of the page's own on it, browse its files.
// Leaving the page (or Close) disconnects that session.
import { useCallback, useEffect, useRef, useState } from "react";
import { Loader2, X } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import { invoke } from "../lib/bridge";
import { newId } from "../lib/newId";
import type { Host } from "../hosts/host";
import { isLocalHost, sshSessionConfig } from "../hosts/host";
import { ErrorDialog } from "../components/dialogs/ErrorDialog";
import { HostKeyDialog } from "../components/dialogs/HostKeyDialog";
import { parseHostKeyQuestion, type HostKeyQuestion } from "../components/dialogs/hostKeyQuestion";
import { SftpHostPicker } from "./SftpHostPicker";
import { SftpBrowser } from "./SftpBrowser";

function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

export function SftpPage({ hosts }: { hosts: Host[] }) {
  const { t } = useLanguage();
  const [connectedId, setConnectedId] = useState<string | null>(null);
  const [currentHost, setCurrentHost] = useState<Host | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [hostKey, setHostKey] = useState<HostKeyQuestion | null>(null);
  const [pendingId, setPendingId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  // The session to end when the page goes away.
  const live = useRef<{ connected: string | null; pending: string | null }>({ connected: null, pending: null });
  live.current = { connected: connectedId, pending: pendingId };
  useEffect(
    () => () => {
      const id = live.current.connected ?? live.current.pending;
      if (id) invoke("disconnect_ssh", { id }).catch(() => {});
    },
    [],
  );

  const fail = useCallback((e: unknown) => {
    setConnecting(false);
    setCurrentHost(null);
    setPendingId(null);
    setConnectedId(null);
    setError(errorText(e));
  }, []);

  const connect = useCallback(
    async (host: Host) => {
      if (isLocalHost(host)) return;
      const id = newId();
      setConnecting(true);
      setError(null);
      setCurrentHost(host);
      setPendingId(id);
      try {
        const config = sshSessionConfig(host, id, host.method ?? null);
        await invoke("register_session_config", { config });
        const answer = await invoke<string>("connect_ssh", { config });
        setConnecting(false);
        const question = parseHostKeyQuestion(answer);
        if (question) {
          setHostKey(question);
          return;
        }
        setConnectedId(id);
        setPendingId(null);
      } catch (e) {
        fail(e);
      }
    },
    [fail],
  );

  const answerHostKey = async (remember: boolean) => {
    const id = pendingId;
    setHostKey(null);
    setPendingId(null);
    if (!id) return;
    try {
      await invoke("confirm_connection", { id, addToKnownHosts: remember });
      setConnectedId(id);
    } catch (e) {
      fail(e);
    }
  };

  const refuseHostKey = () => {
    if (pendingId) invoke("disconnect_ssh", { id: pendingId }).catch(() => {});
    setPendingId(null);
    setHostKey(null);
    setCurrentHost(null);
  };

  const close = () => {
    if (connectedId) invoke("disconnect_ssh", { id: connectedId }).catch(() => {});
    setConnectedId(null);
    setCurrentHost(null);
  };

  return (
    <div className="relative flex h-full flex-col bg-mk-base" data-sftp-page>
      {connectedId && currentHost ? (
        <>
          <div className="flex items-center gap-3 border-b border-mk-surface0 bg-mk-mantle px-3 py-2">
            <button
              type="button"
              onClick={close}
              className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-mk-subtext hover:bg-mk-surface0 hover:text-white"
              data-sftp-close
            >
              <X size={14} />
              {t.sidebar.sftpClose}
            </button>
            <span className="truncate text-sm text-white" title={`${currentHost.username}@${currentHost.address}`}>
              {currentHost.label || currentHost.address}
            </span>
          </div>
          <div className="min-h-0 flex-1">
            <SftpBrowser key={connectedId} sessionId={connectedId} />
          </div>
        </>
      ) : (
        <SftpHostPicker hosts={hosts} onPick={(host) => void connect(host)} />
      )}
      {connecting && (
        <div className="absolute inset-0 z-40 flex flex-col items-center justify-center gap-3 bg-mk-base/70" data-sftp-connecting>
          <Loader2 size={28} className="animate-spin text-mk-blue" />
          <div className="text-sm text-mk-text">{t.sidebar.sftpConnecting}</div>
        </div>
      )}
      {currentHost && hostKey !== null && (
        <HostKeyDialog
          isOpen
          host={currentHost}
          fingerprint={hostKey.fingerprint}
          keyType={hostKey.keyType}
          onClose={refuseHostKey}
          onContinue={() => void answerHostKey(false)}
          onAddAndContinue={() => void answerHostKey(true)}
        />
      )}
      <ErrorDialog isOpen={error !== null} error={error ?? ""} onClose={() => setError(null)} />
    </div>
  );
}
