import { createRoot } from "react-dom/client";
import { AppShell } from "./app/AppShell";
import { installInspector } from "./app/inspect";
import { askRestoreAnswers } from "./layout/persistence";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found");
installInspector();
// The first tab waits on these answers; asked before the first drawing, they
// are back by the time it is done.
askRestoreAnswers();
createRoot(root).render(<AppShell />);
