import { createRoot } from "react-dom/client";

function App() {
  return <div>KIVODEX</div>;
}

const root = document.getElementById("root");
if (root) createRoot(root).render(<App />);
