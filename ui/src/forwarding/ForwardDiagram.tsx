// The animated picture of the form's rule: three nodes joined by two lines whose dashes
// move and along which a glowing dot runs. Pointing at the panel makes the lines bright,
// thicker and twice as fast.
import { useState, type ComponentType, type CSSProperties } from "react";
import clsx from "clsx";
import { Cloud, Globe, Laptop, Server } from "lucide-react";
import type { ForwardRule, RuleType } from "./forwardRules";

type Icon = ComponentType<{ size?: number; className?: string }>;

interface Node {
  letter: string | null;
  label: string;
  detail: string | null;
  icon: Icon;
  /** Text colour class of the icon and the letter badge's fill. */
  tone: { text: string; fill: string };
  x: number;
  y: number;
  extra?: Icon;
}

const GREEN = { text: "text-mk-green", fill: "bg-mk-green" };
const BLUE = { text: "text-mk-blue", fill: "bg-mk-blue" };
const RED = { text: "text-mk-red", fill: "bg-mk-red" };
const PLAIN = { text: "text-mk-text", fill: "bg-mk-overlay" };

const LEFT = { x: 20, y: 75 };
const MIDDLE = { x: 50, y: 25 };
const RIGHT = { x: 80, y: 75 };

/** A line's colour as a stroke class (the dashes) and a text class (its dot). */
interface LineColour {
  stroke: string;
  text: string;
}
const LINE_GREEN = { stroke: "stroke-mk-green", text: "text-mk-green" };
const LINE_BLUE = { stroke: "stroke-mk-blue", text: "text-mk-blue" };
const LINE_RED = { stroke: "stroke-mk-red", text: "text-mk-red" };
const LINE_GREY = { stroke: "stroke-mk-overlay", text: "text-mk-overlay" };

/** The nodes from the first line's start to the second line's end, and the two line colours. */
function layout(type: RuleType, form: ForwardRule): { nodes: [Node, Node, Node]; lines: [LineColour, LineColour] } {
  const port = form.localPort || "Port";
  const destination = `${form.destinationAddress || "Host"}:${form.destinationPort || "Port"}`;
  switch (type) {
    case "Local":
      return {
        nodes: [
          { letter: "L", label: "Local Client", detail: port, icon: Laptop, tone: GREEN, ...LEFT },
          { letter: "I", label: "Intermediate", detail: null, icon: Server, tone: GREEN, ...MIDDLE },
          { letter: "D", label: "Destination", detail: destination, icon: Server, tone: BLUE, ...RIGHT },
        ],
        lines: [LINE_GREEN, LINE_BLUE],
      };
    case "Remote":
      return {
        nodes: [
          { letter: "R", label: "Remote Client", detail: null, icon: Cloud, tone: RED, ...RIGHT },
          { letter: "I", label: "Intermediate", detail: null, icon: Server, tone: RED, ...MIDDLE },
          { letter: "L", label: "Local Service", detail: destination, icon: Laptop, tone: GREEN, ...LEFT },
        ],
        lines: [LINE_GREY, LINE_RED],
      };
    case "Dynamic":
      return {
        nodes: [
          { letter: "L", label: "Local Client", detail: port, icon: Laptop, tone: PLAIN, ...LEFT },
          { letter: "S", label: "SOCKS5 Proxy", detail: null, icon: Server, tone: BLUE, ...MIDDLE },
          { letter: null, label: "Any Dest", detail: null, icon: Globe, tone: PLAIN, ...RIGHT, extra: Cloud },
        ],
        lines: [LINE_GREY, LINE_BLUE],
      };
  }
}

function DiagramNode({ node, hovered }: { node: Node; hovered: boolean }) {
  const Icon = node.icon;
  const Extra = node.extra;
  return (
    <div
      className="absolute -translate-x-1/2 -translate-y-1/2"
      style={{ left: `${node.x}%`, top: `${node.y}%` }}
      data-diagram-node={node.label}
    >
      <div className="relative flex h-16 w-16 items-center justify-center rounded-xl border border-mk-surface1 bg-mk-base">
        <Icon size={28} className={node.tone.text} />
        {Extra && <Extra size={14} className="absolute bottom-2 right-2 text-mk-subtext" />}
        {node.letter && (
          <span
            className={clsx(
              "absolute -right-2 -top-2 flex h-5 w-5 items-center justify-center rounded-full text-[10px] font-bold text-mk-base",
              node.tone.fill,
            )}
          >
            {node.letter}
          </span>
        )}
      </div>
      <div
        className={clsx(
          "absolute left-1/2 top-full mt-2 -translate-x-1/2 text-center transition-opacity",
          hovered ? "opacity-100" : "opacity-70",
        )}
      >
        <div className="whitespace-nowrap text-xs font-medium text-white">{node.label}</div>
        {node.detail && <div className="whitespace-nowrap font-mono text-[11px] text-mk-subtext">{node.detail}</div>}
      </div>
    </div>
  );
}

function DiagramLine({ from, to, colour, hovered }: { from: Node; to: Node; colour: LineColour; hovered: boolean }) {
  const ends = { x1: `${from.x}%`, y1: `${from.y}%`, x2: `${to.x}%`, y2: `${to.y}%` };
  return (
    <>
      <line {...ends} className="stroke-mk-surface1" strokeWidth={2} />
      <line
        {...ends}
        className={clsx("forward-dash", colour.stroke, colour.text, hovered && "forward-dash-hover")}
        strokeWidth={hovered ? 5 : 4}
        strokeDasharray="10 10"
        strokeOpacity={hovered ? 1 : 0.4}
        data-diagram-line
      />
    </>
  );
}

/** The glowing dot that runs from one node to the next, `delay` seconds late. */
function TravellingDot({ from, to, colour, delay }: { from: Node; to: Node; colour: LineColour; delay: number }) {
  const path = {
    "--from-x": `${from.x}%`,
    "--from-y": `${from.y}%`,
    "--to-x": `${to.x}%`,
    "--to-y": `${to.y}%`,
    animationDelay: `${delay}s`,
  } as CSSProperties;
  return <span className={clsx("forward-dot", colour.text)} style={path} />;
}

export function ForwardDiagram({ form }: { form: ForwardRule }) {
  const [hovered, setHovered] = useState(false);
  const { nodes, lines } = layout(form.type, form);
  return (
    <div
      className="dot-grid relative h-80 overflow-hidden rounded-xl border border-mk-surface0 bg-mk-mantle"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      data-forward-diagram={form.type}
      data-hovered={hovered}
    >
      <svg className="absolute inset-0 h-full w-full" aria-hidden="true">
        <DiagramLine from={nodes[0]} to={nodes[1]} colour={lines[0]} hovered={hovered} />
        <DiagramLine from={nodes[1]} to={nodes[2]} colour={lines[1]} hovered={hovered} />
      </svg>
      <TravellingDot from={nodes[0]} to={nodes[1]} colour={lines[0]} delay={0} />
      <TravellingDot from={nodes[1]} to={nodes[2]} colour={lines[1]} delay={1} />
      {nodes.map((node) => (
        <DiagramNode key={node.label} node={node} hovered={hovered} />
      ))}
    </div>
  );
}
