// The resources pane of an SSH pane: operating system and uptime, CPU, memory, disk and
// network, with live charts once the poll has history. Values come from the pane's
// resource poll; a failed poll shows its text and zeros until the next answer.
import { memo } from "react";
import { ChartColumn } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import type { Host } from "../hosts/host";
import { formatBytes, formatUptime, osDisplayName } from "../lib/format";
import type { HostResources, NetSpeed, ResourcePoint } from "../terminal/resources";
import { Card, ErrorBox, PaneColumn, Row } from "./Card";
import { NetworkChart, PercentChart } from "./ResourceCharts";
import { SegmentBar } from "./SegmentBar";

export interface ResourcesPaneProps {
  host: Host;
  resources: HostResources | null;
  resourcesError: string | null;
  netSpeed: NetSpeed;
  history: readonly ResourcePoint[];
}

const MIB = 1048576;
const finite = (value: number | undefined) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** What the cards show for a snapshot (or none): the clamped and derived figures. */
export function resourceFigures(resources: HostResources | null) {
  const r = resources;
  const used = finite(r?.memory_used_mb);
  const total = finite(r?.memory_total_mb);
  return {
    cores: finite(r?.cpu_cores) || 1,
    cpuPercent: Math.min(100, Math.max(0, finite(r?.cpu_usage_percent))),
    memoryPercent: total > 0 ? (used / total) * 100 : 0,
    memoryUsed: used * MIB,
    memoryTotal: total * MIB,
    diskPercent: finite(r?.disk_used_percent),
    diskUsed: finite(r?.disk_used_bytes),
    diskTotal: finite(r?.disk_total_bytes),
  };
}

const COLOURS = {
  blue: { text: "text-mk-blue", bar: "bg-mk-blue" },
  yellow: { text: "text-mk-yellow", bar: "bg-mk-yellow" },
} as const;

/** A percentage over time as a chart once there is history, else as a segment bar. */
function Usage(props: {
  history: readonly ResourcePoint[];
  dataKey: "cpu" | "memoryPercent";
  name: string;
  percent: number;
  color: keyof typeof COLOURS;
}) {
  const colour = COLOURS[props.color];
  if (props.history.length === 0) return <SegmentBar percentage={props.percent} colorClass={colour.bar} />;
  return <PercentChart data={props.history} dataKey={props.dataKey} name={props.name} colorClass={colour.text} />;
}

export const ResourcesPane = memo(function ResourcesPane({
  host,
  resources,
  resourcesError,
  netSpeed,
  history,
}: ResourcesPaneProps) {
  const { t } = useLanguage();
  const f = resourceFigures(resources);
  return (
    <PaneColumn data-resources-pane="">
      <div className="flex items-center gap-2 text-sm font-bold text-white">
        <ChartColumn size={16} className="text-mk-green" />
        {t.terminal.resources}
      </div>
      {resourcesError !== null && <ErrorBox text={resourcesError} data-pane-error />}
      <Card data-resource-card="system">
        <div className="space-y-2">
          <Row label={t.terminal.os}>
            <span className="text-xs text-white" data-resource-os>
              {osDisplayName(host.icon)}
            </span>
          </Row>
          <Row label={t.terminal.uptime}>
            <span className="font-mono text-xs text-mk-green" data-resource-uptime>
              {resources ? formatUptime(finite(resources.uptime_seconds)) : "—"}
            </span>
          </Row>
        </div>
      </Card>
      <Card data-resource-card="cpu">
        <Row label={`${t.terminal.cpuLoad} ${f.cores} C`}>
          <span className="font-mono text-xs text-white" data-resource-cpu>
            {f.cpuPercent.toFixed(1)} %
          </span>
        </Row>
        <Usage history={history} dataKey="cpu" name={t.terminal.cpuLoad} percent={f.cpuPercent} color="blue" />
      </Card>
      <Card data-resource-card="memory">
        <Row label={t.terminal.memory}>
          <span className="font-mono text-xs text-white" data-resource-memory>
            {Math.round(f.memoryPercent)} %
          </span>
        </Row>
        <div className="mt-1 flex justify-between font-mono text-[11px] text-mk-subtext" data-resource-memory-bytes>
          <span>{formatBytes(f.memoryUsed)}</span>
          <span>{formatBytes(f.memoryTotal)}</span>
        </div>
        <Usage history={history} dataKey="memoryPercent" name={t.terminal.memory} percent={f.memoryPercent} color="yellow" />
      </Card>
      <Card data-resource-card="disk">
        <Row label={t.terminal.disk}>
          <span className="font-mono text-xs text-white" data-resource-disk>
            {f.diskPercent} %
          </span>
        </Row>
        <div className="mt-1 flex justify-between font-mono text-[11px] text-mk-subtext" data-resource-disk-bytes>
          <span>{formatBytes(f.diskUsed)}</span>
          <span>{formatBytes(f.diskTotal)}</span>
        </div>
        <SegmentBar percentage={f.diskPercent} colorClass="bg-mk-orange" />
      </Card>
      <Card data-resource-card="network">
        <Row label={t.terminal.network}>
          <span className="flex gap-2 font-mono text-[11px]" data-resource-rates>
            <span className="text-mk-blue">↓ {formatBytes(netSpeed.down)}/s</span>
            <span className="text-mk-red">↑ {formatBytes(netSpeed.up)}/s</span>
          </span>
        </Row>
        {history.length > 0 ? (
          <NetworkChart data={history} downName={t.terminal.download} upName={t.terminal.upload} />
        ) : (
          <div className="mt-2 grid grid-cols-2 gap-2">
            {[
              [t.terminal.download, netSpeed.down],
              [t.terminal.upload, netSpeed.up],
            ].map(([label, rate]) => (
              <div key={label as string} className="rounded-md border border-mk-surface0/30 bg-mk-base/50 px-2 py-1.5">
                <div className="text-[10px] uppercase text-mk-overlay">{label}</div>
                <div className="font-mono text-xs text-white">{formatBytes(rate as number)}/s</div>
              </div>
            ))}
          </div>
        )}
      </Card>
    </PaneColumn>
  );
});
