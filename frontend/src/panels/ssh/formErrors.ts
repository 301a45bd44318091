// Where the host form shows a problem: at the field it concerns, in the form's
// own words. The back end names a field by its record key ("SSH host name
// ..."); the form shows it under that field's label.
import type { SshHost } from "./model";

export type FormField =
  | "name"
  | "host"
  | "user"
  | "port"
  | "group"
  | "tags"
  | "authMethod"
  | "identityFile"
  | "proxyJump"
  | "note";

/** Each field of the host form as it is labelled; error texts name the field so. */
export const FORM_LABELS: Record<FormField, string> = {
  name: "Name",
  host: "Host",
  user: "User",
  port: "Port",
  group: "Group",
  tags: "Tags",
  authMethod: "Authentication",
  identityFile: "Identity file",
  proxyJump: "Proxy jump",
  note: "Note",
};

/** A problem of the form: at a field, or (field null) of the form as a whole. */
export type FormError = { field: FormField | null; text: string };

const isFormField = (key: string): key is FormField => Object.hasOwn(FORM_LABELS, key);

/** A back-end refusal of a saved host as the form shows it. */
export function formErrorOf(text: string): FormError {
  const named = /^SSH host (\w+) (.+)$/s.exec(text);
  if (named && isFormField(named[1])) return { field: named[1], text: `${FORM_LABELS[named[1]]} ${named[2]}` };
  if (text === "key authentication requires an identity file path")
    return { field: "identityFile", text: "Identity file is required for key authentication" };
  if (/^UNIQUE constraint failed: ssh_hosts\.name$/.test(text))
    return { field: "name", text: "Name is already taken by another host" };
  return { field: null, text };
}

/** Why the form cannot be saved yet, or null; the back end checks again. */
export function formProblem(host: SshHost): FormError | null {
  for (const field of ["name", "host", "user"] as const)
    if (!host[field].trim()) return { field, text: `${FORM_LABELS[field]} is required` };
  if (!Number.isInteger(host.port) || host.port < 1 || host.port > 65535)
    return { field: "port", text: "Port must be 1 to 65535" };
  if (host.authMethod === "key" && !host.identityFile)
    return { field: "identityFile", text: "Identity file is required for key authentication" };
  return null;
}
