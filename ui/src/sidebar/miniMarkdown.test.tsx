import { describe, expect, it } from "vitest";
import { renderToStaticMarkup } from "react-dom/server";
import { parseInline, parseMiniMarkdown, renderMiniMarkdown } from "./miniMarkdown";

describe("parseMiniMarkdown", () => {
  it.each([
    ["blank text", " \n\t\n", []],
    ["a closed block keeps its lines as they are", "```sh\n  ls -la\n\n# not a heading\n```", [
      { kind: "code", text: "  ls -la\n\n# not a heading" },
    ]],
    ["an unclosed block is emitted at the end", "```\necho hi", [{ kind: "code", text: "echo hi" }]],
    ["an empty block gives nothing", "```\n```\nafter", [{ kind: "text", text: "after" }]],
    ["a fence line closes on any tail", "```\na\n```python\nb", [
      { kind: "code", text: "a" },
      { kind: "text", text: "b" },
    ]],
    ["headings, and ### stays plain", "# One\n## Two\n### Three\n#NoSpace", [
      { kind: "heading", text: "One" },
      { kind: "heading", text: "Two" },
      { kind: "text", text: "### Three" },
      { kind: "text", text: "#NoSpace" },
    ]],
    ["bullets and spacers", "- a\n* b\n-c\n   \nend", [
      { kind: "bullet", text: "a" },
      { kind: "bullet", text: "b" },
      { kind: "text", text: "-c" },
      { kind: "spacer" },
      { kind: "text", text: "end" },
    ]],
  ])("%s", (_name, text, blocks) => {
    expect(parseMiniMarkdown(text)).toEqual(blocks);
  });
});

describe("parseInline", () => {
  it.each([
    ["word `code` **bold**", [
      { kind: "plain", text: "word " },
      { kind: "code", text: "code" },
      { kind: "plain", text: " " },
      { kind: "bold", text: "bold" },
    ]],
    ["an empty pair `` is code", [
      { kind: "plain", text: "an empty pair " },
      { kind: "code", text: "" },
      { kind: "plain", text: " is code" },
    ]],
    ["one ` backtick", [{ kind: "plain", text: "one ` backtick" }]],
    ["**a*b** stays plain", [{ kind: "plain", text: "**a*b** stays plain" }]],
    ["**** and **", [
      { kind: "plain", text: "**" },
      { kind: "bold", text: " and " },
    ]],
    ["**open only", [{ kind: "plain", text: "**open only" }]],
    ["`**not bold**` then **`not code`**", [
      { kind: "code", text: "**not bold**" },
      { kind: "plain", text: " then " },
      { kind: "bold", text: "`not code`" },
    ]],
    ["a * b and 2*3", [{ kind: "plain", text: "a * b and 2*3" }]],
  ])("%j", (line, spans) => {
    expect(parseInline(line)).toEqual(spans);
  });
});

describe("renderMiniMarkdown", () => {
  const html = (text: string) => renderToStaticMarkup(<>{renderMiniMarkdown(text)}</>);

  it("shows markup in model output as text", () => {
    const out = html(
      '<script>alert(1)</script>\n- <img src=x onerror="alert(2)">\n# **<b>x</b>**\n```\n<iframe src="javascript:1">\n```',
    );
    expect(out).not.toMatch(/<(script|img|iframe|b)[ >]/);
    expect(out).toContain("&lt;script&gt;alert(1)&lt;/script&gt;");
    expect(out).toContain("&lt;img src=x onerror=&quot;alert(2)&quot;&gt;");
    expect(out).toContain('<strong class="font-bold text-white">&lt;b&gt;x&lt;/b&gt;</strong>');
  });

  it("gives one row of plain, code and bold for a mixed line", () => {
    expect(html("see `ls` and **this**")).toBe(
      '<div data-md="text" class="break-words"><span>see </span>' +
        '<code class="rounded-sm bg-mk-surface0 px-1 text-[11px] text-mk-green">ls</code>' +
        '<span> and </span><strong class="font-bold text-white">this</strong></div>',
    );
    expect(renderMiniMarkdown("")).toEqual([]);
  });
});
