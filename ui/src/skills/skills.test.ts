import { afterEach, describe, expect, it } from "vitest";
import {
  builtinSkills,
  isInputSkill,
  needsSelection,
  needsUserInput,
  parseTags,
  renderSkillPrompt,
  searchSkills,
  skillsFileText,
  withImportedSkills,
  withoutSkill,
  withSavedSkill,
  type Skill,
} from "./skills";

const context = { cwd: "/srv/app", selection: "", host: "web", os: "Linux" };
const skill = (id: string, extra: Partial<Skill> = {}): Skill => ({
  id,
  name: id,
  prompt: "p",
  resultAction: "show",
  tags: [],
  ...extra,
});

describe("renderSkillPrompt", () => {
  const savedTz = process.env.TZ;
  afterEach(() => {
    process.env.TZ = savedTz;
  });

  it.each([
    ["replacement patterns go in literally", "[{{selection}}]", { selection: "a$&b$$c$'d$`" }, "[a$&b$$c$'d$`]"],
    ["every occurrence is filled", "{{host}}:{{host}}", {}, "web:web"],
    ["a later marker brought in by a value is filled", "{{selection}}", { selection: "at {{time}} on {{os}}" }, "at 07:30:00 on Linux"],
    ["an earlier marker brought in by a value stays", "{{userInput}}", { userInput: "{{cwd}} {{selection}}" }, "{{cwd}} {{selection}}"],
    ["missing user input is empty", "[{{userInput}}]", {}, "[]"],
    ["markers are exact", "{{ cwd }} {{CWD}} {{cwd}}", {}, "{{ cwd }} {{CWD}} /srv/app"],
    ["time markers", "{{timestamp}} {{date}} {{time}}", {}, "1709335800 2024-03-01 07:30:00"],
  ])("%s", (_name, prompt, values: { selection?: string; userInput?: string }, expected) => {
    // 23:30 UTC is already the next morning in Shanghai: the date is UTC's, the time local.
    process.env.TZ = "Asia/Shanghai";
    const now = new Date(Date.UTC(2024, 2, 1, 23, 30, 0, 900));
    expect(renderSkillPrompt(prompt, { ...context, selection: values.selection ?? "" }, values.userInput, now)).toBe(expected);
  });

  it("fills a built-in's template with the selection", () => {
    const translate = builtinSkills.find((s) => s.name === "翻译")!;
    expect(renderSkillPrompt(translate.prompt, { ...context, selection: "hello" })).toBe(
      "将以下内容翻译成中文，保持格式和术语准确：\n\nhello",
    );
  });
});

describe("skill kinds", () => {
  it.each([
    ["万能助手", "builtin", true, true, false],
    ["解释错误", "builtin", false, false, true],
    ["生成命令", "builtin", true, true, false],
    ["翻译", "builtin", false, false, true],
    ["万能助手", "user: {{selection}} only", false, true, false],
    ["mine", "user: {{selection}} {{userInput}}", true, false, true],
    ["mine", "user: nothing", false, false, false],
  ])("%s (%s): input %s, input skill %s, selection %s", (name, origin, input, inputSkill, selection) => {
    const item = origin === "builtin" ? builtinSkills.find((s) => s.name === name)! : skill("skill-1", { name, prompt: origin });
    expect([needsUserInput(item), isInputSkill(item), needsSelection(item)]).toEqual([input, inputSkill, selection]);
  });

  it("lists the four built-ins in order with fixed ids", () => {
    expect(builtinSkills.map((s) => [s.id, s.resultAction, s.tags])).toEqual([
      ["builtin:万能助手", "insert", ["通用"]],
      ["builtin:解释错误", "show", ["错误", "调试"]],
      ["builtin:生成命令", "insert", ["命令"]],
      ["builtin:翻译", "show", ["翻译"]],
    ]);
  });
});

describe("the user's list", () => {
  const user = [skill("skill-1"), skill("skill-2")];

  it("saves in place, appends new skills, and turns an edited built-in into a new skill", () => {
    expect(withSavedSkill(user, skill("skill-1", { name: "renamed" }), 5).map((s) => [s.id, s.name])).toEqual([
      ["skill-1", "renamed"],
      ["skill-2", "skill-2"],
    ]);
    expect(withSavedSkill(user, skill(""), 5).map((s) => s.id)).toEqual(["skill-1", "skill-2", "skill-5"]);
    const edited = withSavedSkill(user, { ...builtinSkills[1], prompt: "mine" }, 7);
    expect(edited[2]).toMatchObject({ id: "skill-7", name: "解释错误", prompt: "mine" });
    expect(builtinSkills[1].prompt).not.toBe("mine");
    expect(withoutSkill(user, "skill-1").map((s) => s.id)).toEqual(["skill-2"]);
    expect(withoutSkill(user, "builtin:翻译")).toEqual(user);
  });

  it("imports new, complete items once, in file order", () => {
    const file = [
      { id: "skill-2", name: "dup of a user skill", prompt: "x" },
      { id: "imp-1", name: "first", prompt: "x", resultAction: "copy", model: "small", extra: { kept: true } },
      { id: "imp-1", name: "repeat", prompt: "x" },
      { id: "builtin:翻译", name: "fake", prompt: "x" },
      { id: "imp-2", name: "", prompt: "x" },
      { id: "imp-3", name: "no prompt" },
      { id: 4, name: "number id", prompt: "x" },
      null,
      "text",
      { id: "imp-5", name: "odd types", prompt: "x", tags: "a,b", description: 3 },
    ];
    const once = withImportedSkills(user, file);
    expect(once.map((s) => s.id)).toEqual(["skill-1", "skill-2", "imp-1", "imp-5"]);
    expect(once[2]).toEqual({
      id: "imp-1",
      name: "first",
      prompt: "x",
      resultAction: "show",
      model: "small",
      tags: [],
      extra: { kept: true },
    });
    expect(once[3]).toEqual({ id: "imp-5", name: "odd types", prompt: "x", resultAction: "show", tags: [] });
    expect(withImportedSkills(once, file)).toEqual(once);
    expect(() => withImportedSkills(user, { skills: [] })).toThrow("Invalid format");
    expect(String((() => { try { withImportedSkills(user, 1); } catch (e) { return e; } })())).toBe("Error: Invalid format");
  });

  it("writes the file as the user skills with a two-space indent", () => {
    expect(skillsFileText([])).toBe("[]");
    expect(skillsFileText([skill("skill-1")])).toBe(
      '[\n  {\n    "id": "skill-1",\n    "name": "skill-1",\n    "prompt": "p",\n    "resultAction": "show",\n    "tags": []\n  }\n]',
    );
  });

  it("searches names, descriptions, prompts and tags as asked", () => {
    const list = [
      skill("a", { name: "Deploy" }),
      skill("b", { description: "checks DISK use" }),
      skill("c", { prompt: "uses rsync" }),
      skill("d", { tags: ["Network"] }),
    ];
    expect(searchSkills(list, "  ", ["name"]).length).toBe(4);
    expect(searchSkills(list, "dep", ["name", "description"]).map((s) => s.id)).toEqual(["a"]);
    expect(searchSkills(list, "disk", ["name", "description"]).map((s) => s.id)).toEqual(["b"]);
    expect(searchSkills(list, "rsync", ["name", "description"]).map((s) => s.id)).toEqual([]);
    expect(searchSkills(list, "rsync", ["name", "description", "prompt"]).map((s) => s.id)).toEqual(["c"]);
    expect(searchSkills(list, "netw", ["name"]).map((s) => s.id)).toEqual(["d"]);
  });

  it("reads the tags field at every edit", () => {
    expect(parseTags(" git , deploy,, ops ,")).toEqual(["git", "deploy", "ops"]);
    expect(parseTags("")).toEqual([]);
  });
});
