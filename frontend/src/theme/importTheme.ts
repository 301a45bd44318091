import { invoke } from "../shell";
import { useConfigStore } from "../config/configStore";
import { convertSchemeFile, schemeFileName } from "./importers";

/** Imports a chosen scheme file; any failure ends it quietly. Resolves to the scheme's name and the name it is saved under. */
export async function importSchemeFile(file: File): Promise<{ name: string; fileName: string } | null> {
  try {
    const text = await file.text();
    const { name, scheme } = convertSchemeFile(file.name, text);
    const fileName = schemeFileName(name);
    await invoke("theme_save", { name: fileName, theme: scheme });
    await useConfigStore.getState().load();
    return { name, fileName };
  } catch {
    return null;
  }
}
