// The small live charts of the resources pane, drawn with Recharts. Colours come from
// the palette through the text colour of each chart's box (strokes and fills use
// currentColor), so no colour is written here.
import { useId } from "react";
import { Area, AreaChart, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formatBytes, timeOfDay } from "../lib/format";
import type { ResourcePoint } from "../terminal/resources";

const MARGIN = { top: 2, right: 2, bottom: 0, left: 0 };

interface TooltipArgs {
  active?: boolean;
  payload?: readonly { payload?: ResourcePoint }[];
}

const pointOf = (args: TooltipArgs) => (args.active ? args.payload?.[0]?.payload : undefined);

export interface PercentChartProps {
  data: readonly ResourcePoint[];
  dataKey: "cpu" | "memoryPercent";
  name: string;
  /** A text colour class of the palette ("text-mk-blue"). */
  colorClass: string;
}

/** CPU or memory percent over time, on a fixed 0..100 scale. */
export function PercentChart({ data, dataKey, name, colorClass }: PercentChartProps) {
  const gradient = `mk-fill-${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  return (
    <div className={`mt-2 h-12 ${colorClass}`} data-chart={dataKey}>
      <ResponsiveContainer width="100%" height="100%">
        <AreaChart data={data as ResourcePoint[]} margin={MARGIN}>
          <defs>
            <linearGradient id={gradient} x1="0" y1="0" x2="0" y2="1">
              <stop offset="0%" stopColor="currentColor" stopOpacity={0.4} />
              <stop offset="100%" stopColor="currentColor" stopOpacity={0} />
            </linearGradient>
          </defs>
          <XAxis dataKey="time" hide />
          <YAxis hide domain={[0, 100]} />
          <Tooltip
            cursor={false}
            isAnimationActive={false}
            content={(args: TooltipArgs) => {
              const point = pointOf(args);
              if (!point) return null;
              return (
                <div className="rounded-lg border border-mk-surface0 bg-mk-base px-2 py-1 text-xs" data-chart-tooltip>
                  <div className="text-mk-subtext">{timeOfDay(new Date(point.time))}</div>
                  <div className={colorClass}>
                    {name} : {point[dataKey].toFixed(1)} %
                  </div>
                </div>
              );
            }}
          />
          <Area
            type="monotone"
            dataKey={dataKey}
            name={name}
            stroke="currentColor"
            strokeWidth={1.5}
            fill={`url(#${gradient})`}
            isAnimationActive={false}
          />
        </AreaChart>
      </ResponsiveContainer>
    </div>
  );
}

export interface NetworkChartProps {
  data: readonly ResourcePoint[];
  downName: string;
  upName: string;
}

/** Download and upload rates over time, on a scale that follows the data. */
export function NetworkChart({ data, downName, upName }: NetworkChartProps) {
  return (
    <div className="mt-2 h-14" data-chart="network">
      <ResponsiveContainer width="100%" height="100%">
        <LineChart data={data as ResourcePoint[]} margin={MARGIN}>
          <XAxis dataKey="time" hide />
          <YAxis hide domain={["auto", "auto"]} />
          <Tooltip
            cursor={false}
            isAnimationActive={false}
            content={(args: TooltipArgs) => {
              const point = pointOf(args);
              if (!point) return null;
              return (
                <div
                  className="rounded-md border border-mk-surface0 bg-mk-base px-2 py-1 text-xs shadow-lg"
                  data-chart-tooltip
                >
                  <div className="text-mk-subtext">{timeOfDay(new Date(point.time))}</div>
                  <div className="text-mk-blue">
                    {downName} : {formatBytes(point.netDown ?? 0)}/s
                  </div>
                  <div className="text-mk-red">
                    {upName} : {formatBytes(point.netUp ?? 0)}/s
                  </div>
                </div>
              );
            }}
          />
          {(
            [
              ["netDown", downName, "text-mk-blue"],
              ["netUp", upName, "text-mk-red"],
            ] as const
          ).map(([key, name, colorClass]) => (
            <Line
              key={key}
              type="monotone"
              dataKey={key}
              name={name}
              className={colorClass}
              stroke="currentColor"
              strokeWidth={1.5}
              dot={false}
              activeDot={false}
              isAnimationActive={false}
            />
          ))}
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
