// The small markdown subset a finished skill result is shown in: fenced code blocks,
// "#"/"##" headings, "-"/"*" bullets, blank-line spacers, inline code and bold. It
// builds React elements only, so model output is always text, never markup.
import type { ReactElement } from "react";

export type MdBlock =
  | { kind: "code"; text: string }
  | { kind: "heading"; text: string }
  | { kind: "bullet"; text: string }
  | { kind: "text"; text: string }
  | { kind: "spacer" };

export type MdInline = { kind: "plain" | "code" | "bold"; text: string };

const FENCE = "```";

/** The blocks of `text`, read line by line. */
export function parseMiniMarkdown(text: string): MdBlock[] {
  if (text.trim() === "") return [];
  const blocks: MdBlock[] = [];
  let code: string[] | null = null;
  const closeCode = () => {
    if (code && code.length > 0) blocks.push({ kind: "code", text: code.join("\n") });
    code = null;
  };
  for (const line of text.split("\n")) {
    if (line.startsWith(FENCE)) {
      if (code) closeCode();
      else code = [];
    } else if (code) {
      code.push(line);
    } else if (line.startsWith("## ")) {
      blocks.push({ kind: "heading", text: line.slice(3) });
    } else if (line.startsWith("# ")) {
      blocks.push({ kind: "heading", text: line.slice(2) });
    } else if (line.startsWith("- ") || line.startsWith("* ")) {
      blocks.push({ kind: "bullet", text: line.slice(2) });
    } else if (line.trim() === "") {
      blocks.push({ kind: "spacer" });
    } else {
      blocks.push({ kind: "text", text: line });
    }
  }
  closeCode();
  return blocks;
}

const BOLD = /^\*\*([^*]+)\*\*/;

/** Inline spans of one line, scanned left to right; unmatched markers stay plain text. */
export function parseInline(line: string): MdInline[] {
  const spans: MdInline[] = [];
  const plain = (text: string) => {
    const last = spans.at(-1);
    if (last?.kind === "plain") last.text += text;
    else spans.push({ kind: "plain", text });
  };
  let i = 0;
  while (i < line.length) {
    if (line[i] === "`") {
      const close = line.indexOf("`", i + 1);
      if (close >= 0) {
        spans.push({ kind: "code", text: line.slice(i + 1, close) });
        i = close + 1;
      } else {
        plain("`");
        i += 1;
      }
      continue;
    }
    if (line.startsWith("**", i)) {
      const bold = BOLD.exec(line.slice(i));
      if (bold) {
        spans.push({ kind: "bold", text: bold[1] });
        i += bold[0].length;
      } else {
        plain("**");
        i += 2;
      }
      continue;
    }
    let end = i + 1;
    while (end < line.length && line[end] !== "`" && !line.startsWith("**", end)) end++;
    plain(line.slice(i, end));
    i = end;
  }
  return spans;
}

function Inline({ line }: { line: string }) {
  return (
    <>
      {parseInline(line).map((span, index) => {
        if (span.kind === "code") {
          return (
            <code key={index} className="rounded-sm bg-mk-surface0 px-1 text-[11px] text-mk-green">
              {span.text}
            </code>
          );
        }
        if (span.kind === "bold") {
          return (
            <strong key={index} className="font-bold text-white">
              {span.text}
            </strong>
          );
        }
        return <span key={index}>{span.text}</span>;
      })}
    </>
  );
}

/** The rendered blocks of `text`; nothing for blank text. */
export function renderMiniMarkdown(text: string): ReactElement[] {
  return parseMiniMarkdown(text).map((block, index) => {
    switch (block.kind) {
      case "code":
        return (
          <pre
            key={index}
            data-md="code"
            className="m-2 overflow-x-auto whitespace-pre rounded bg-mk-surface0 p-2 font-mono text-xs text-mk-text"
          >
            {block.text}
          </pre>
        );
      case "heading":
        return (
          <div key={index} data-md="heading" className="mb-1 mt-2 text-sm font-bold text-white">
            <Inline line={block.text} />
          </div>
        );
      case "bullet":
        return (
          <div key={index} data-md="bullet" className="flex gap-2">
            <span className="text-mk-subtext">•</span>
            <span className="min-w-0 break-words">
              <Inline line={block.text} />
            </span>
          </div>
        );
      case "spacer":
        return <div key={index} data-md="spacer" className="h-2" />;
      default:
        return (
          <div key={index} data-md="text" className="break-words">
            <Inline line={block.text} />
          </div>
        );
    }
  });
}
