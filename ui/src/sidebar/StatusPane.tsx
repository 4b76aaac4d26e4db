// The session status pane: connection badge, host, session id and method, how long
// the session has been up, and when and why it last ended.
import { useEffect, useState } from "react";
import clsx from "clsx";
import { Activity, Clock, KeyRound, Server } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import type { Host } from "../hosts/host";
import { formatDuration } from "../lib/format";
import { Card, PaneColumn, Row } from "./Card";

export interface StatusPaneProps {
  host: Host;
  sessionId: string;
  isConnected: boolean;
  isConnecting: boolean;
  connectedAt: number | null;
  lastDisconnectedAt: number | null;
  lastDisconnectReason: string | null;
}

const CLOCK_MS = 1000;

function Label({ children }: { children: string }) {
  return <div className="text-xs text-mk-subtext">{children}</div>;
}

/** A small caption over its value. */
function Small({ label, className, children, ...data }: { label: string; className: string; children: string; [data: `data-${string}`]: boolean }) {
  return (
    <div className="min-w-0">
      <div className="text-[10px] text-mk-overlay">{label}</div>
      <div className={`mt-0.5 text-xs text-white ${className}`} {...data}>
        {children}
      </div>
    </div>
  );
}

export function StatusPane(props: StatusPaneProps) {
  const { t } = useLanguage();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);

  const { host, isConnected, isConnecting, connectedAt, lastDisconnectedAt, lastDisconnectReason } = props;
  const badge = isConnecting
    ? { text: t.terminal.connecting, className: "bg-mk-yellow" }
    : isConnected
      ? { text: t.terminal.connected, className: "bg-mk-green" }
      : { text: t.terminal.notConnected, className: "bg-mk-red" };
  const connectedFor = isConnected && connectedAt !== null ? formatDuration(now - connectedAt) : "—";
  const sinceEnd = lastDisconnectedAt !== null ? `${formatDuration(now - lastDisconnectedAt)} ${t.terminal.ago}` : "—";

  return (
    <PaneColumn data-status-pane="">
      <div className="flex items-center justify-between gap-2">
        <div className="flex items-center gap-2 text-sm font-bold text-white">
          <Activity size={16} className="text-mk-green" />
          {t.terminal.sessionStatus}
        </div>
        <span data-status-badge className={clsx("rounded-full px-2 py-0.5 text-[10px] font-semibold text-mk-base", badge.className)}>
          {badge.text}
        </span>
      </div>
      <Card data-status-card="host">
        <div className="flex items-center gap-2">
          <Server size={14} className="text-mk-blue" />
          <Label>{t.terminal.host}</Label>
        </div>
        <div className="mt-2 truncate text-sm font-medium text-white">{host.label || host.address}</div>
        <div className="mt-0.5 truncate font-mono text-[11px] text-mk-overlay">
          {host.username}@{host.address}:{host.port}
        </div>
      </Card>
      <Card data-status-card="session">
        <div className="flex items-center gap-2">
          <KeyRound size={14} className="text-mk-yellow" />
          <Label>{t.terminal.authMethod}</Label>
        </div>
        <div className="mt-2 grid grid-cols-2 gap-3">
          <Small label={t.terminal.sessionId} className="break-all font-mono" data-status-session-id>
            {props.sessionId}
          </Small>
          <Small label={t.terminal.authMethod} className="break-words font-mono" data-status-method>
            {host.method || "password"}
          </Small>
        </div>
      </Card>
      <Card data-status-card="time">
        <div className="space-y-2">
          <Row
            label={
              <>
                <Clock size={14} />
                {t.terminal.connectedFor}
              </>
            }
          >
            <span className="font-mono text-xs text-white" data-status-connected-for>
              {connectedFor}
            </span>
          </Row>
          <Row label={t.terminal.lastDisconnected}>
            <span className="font-mono text-xs text-white" data-status-last-disconnected>
              {sinceEnd}
            </span>
          </Row>
          <Small label={t.terminal.lastDisconnectReason} className="whitespace-pre-wrap break-words" data-status-reason>
            {lastDisconnectReason ?? "—"}
          </Small>
        </div>
      </Card>
    </PaneColumn>
  );
}
