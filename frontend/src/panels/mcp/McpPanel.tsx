export function McpPanel() {
  return null;
}
