// How each rule type looks: its letter and its colour (Local green, Remote red, Dynamic
// blue), as Tailwind palette classes.
import clsx from "clsx";
import type { RuleType } from "./forwardRules";

export interface TypeStyle {
  letter: string;
  fill: string;
  text: string;
  border: string;
  stroke: string;
}

export const TYPE_STYLE: Record<RuleType, TypeStyle> = {
  Local: { letter: "L", fill: "bg-mk-green", text: "text-mk-green", border: "border-mk-green", stroke: "stroke-mk-green" },
  Remote: { letter: "R", fill: "bg-mk-red", text: "text-mk-red", border: "border-mk-red", stroke: "stroke-mk-red" },
  Dynamic: { letter: "D", fill: "bg-mk-blue", text: "text-mk-blue", border: "border-mk-blue", stroke: "stroke-mk-blue" },
};

/** A square with the type's letter in dark text on the type's colour. */
export function TypeLetter({ type, size = 32 }: { type: RuleType; size?: number }) {
  return (
    <span
      className={clsx("flex shrink-0 items-center justify-center rounded-md font-bold text-mk-base", TYPE_STYLE[type].fill)}
      style={{ width: size, height: size, fontSize: size / 2.2 }}
      data-type-letter={TYPE_STYLE[type].letter}
    >
      {TYPE_STYLE[type].letter}
    </span>
  );
}
