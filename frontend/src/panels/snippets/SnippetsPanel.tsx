export function SnippetsPanel() {
  return null;
}
