// The page's skill list: the built-ins followed by the user's skills, which are read again
// when another window changes them, stored after every save, delete and import, and
// exported to or imported from a JSON file.
import { useCallback, useMemo, useRef, useState } from "react";
import { invoke, openDialog, saveDialog, showMessage } from "../lib/bridge";
import { isStored, StorageKeys, writeUserSkills } from "../lib/storage";
import { useSharedSetting } from "../lib/storageSync";
import { useLanguage } from "../i18n/useLanguage";
import {
  builtinSkills,
  loadUserSkills,
  skillsFileText,
  withImportedSkills,
  withoutSkill,
  withSavedSkill,
  type Skill,
} from "./skills";

const JSON_FILTER = [{ name: "JSON", extensions: ["json"] }];
export const SKILLS_FILE_NAME = "mirelkovan_skills.json";

/** A failure as the alert shows it: a command's text as it is, an error as "Kind: message". */
function failureText(error: unknown): string {
  return typeof error === "string" ? error : String(error);
}

export function useSkills() {
  const { t } = useLanguage();
  const textsRef = useRef(t);
  textsRef.current = t;
  const [userSkills, setUserSkills] = useState<Skill[]>(loadUserSkills);
  const userRef = useRef(userSkills);
  userRef.current = userSkills;

  useSharedSetting("skills", () => {
    userRef.current = loadUserSkills();
    setUserSkills(userRef.current);
  });

  /** Stores what `change` makes of the user skills as stored now (another window may have changed them). */
  const store = useCallback((change: (current: Skill[]) => Skill[]) => {
    const next = change(isStored(StorageKeys.skills) ? loadUserSkills() : userRef.current);
    userRef.current = next;
    setUserSkills(next);
    writeUserSkills(next);
  }, []);

  const onSaveSkill = useCallback((skill: Skill) => store((current) => withSavedSkill(current, skill)), [store]);
  const onDeleteSkill = useCallback((id: string) => store((current) => withoutSkill(current, id)), [store]);

  const onExportSkills = useCallback(async () => {
    try {
      const path = await saveDialog({ defaultPath: SKILLS_FILE_NAME, filters: JSON_FILTER });
      if (!path) return;
      await invoke("export_skills", { path, content: skillsFileText(userRef.current) });
      showMessage(textsRef.current.settings.exportSuccess);
    } catch (error) {
      showMessage(textsRef.current.settings.exportError + failureText(error));
    }
  }, []);

  const onImportSkills = useCallback(async () => {
    try {
      const path = await openDialog({ multiple: false, filters: JSON_FILTER });
      if (!path) return;
      const text = await invoke<string>("import_skills", { path });
      const parsed: unknown = JSON.parse(text);
      store((current) => withImportedSkills(current, parsed));
      showMessage(textsRef.current.settings.importSuccess);
    } catch (error) {
      showMessage(textsRef.current.settings.importError + failureText(error));
    }
  }, [store]);

  const skills = useMemo(() => [...builtinSkills, ...userSkills], [userSkills]);
  return { skills, onSaveSkill, onDeleteSkill, onExportSkills, onImportSkills };
}
