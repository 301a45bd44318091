import { invoke } from "../shell";
import { useConfigStore } from "../config/configStore";
import { errorText } from "../stores/ids";
import { convertSchemeFile, schemeFileName } from "./importers";

export type SchemeImport = { ok: true; name: string; fileName: string } | { ok: false; error: string };

/**
 * Imports a chosen scheme file. Nothing is saved unless the file reads; a
 * failure answers the reader's or the back end's text, for the panel to show.
 */
export async function importSchemeFile(file: File): Promise<SchemeImport> {
  try {
    const text = await file.text();
    const { name, scheme } = convertSchemeFile(file.name, text);
    const fileName = schemeFileName(name);
    await invoke("theme_save", { name: fileName, theme: scheme });
    await useConfigStore.getState().load();
    return { ok: true, name, fileName };
  } catch (e) {
    return { ok: false, error: errorText(e) };
  }
}
