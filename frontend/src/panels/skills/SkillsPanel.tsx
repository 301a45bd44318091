export function SkillsPanel() {
  return null;
}
