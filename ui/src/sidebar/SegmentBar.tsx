// A percentage as 20 segments, the filled ones in the given palette colour.
import clsx from "clsx";

const SEGMENTS = 20;

export function filledSegments(percentage: number): number {
  const clamped = Math.min(100, Math.max(0, Number.isFinite(percentage) ? percentage : 0));
  return Math.round((clamped / 100) * SEGMENTS);
}

/** `colorClass` is a background class of the palette, such as "bg-mk-blue". */
export function SegmentBar({ percentage, colorClass }: { percentage: number; colorClass: string }) {
  const filled = filledSegments(percentage);
  return (
    <div className="mt-2 flex h-2.5 gap-0.5" data-segment-bar={filled}>
      {Array.from({ length: SEGMENTS }, (_, index) => (
        <div
          key={index}
          className={clsx(
            "flex-1 rounded-sm transition-colors duration-300",
            index < filled ? [colorClass, "opacity-90"] : "bg-mk-surface0/60",
          )}
        />
      ))}
    </div>
  );
}
