export function SshPanel() {
  return null;
}
