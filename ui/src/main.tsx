import "./core/prelude";
import "./styles/base.css";
import { startPage } from "./core/bootstrap";

// Stands in for the console's root component until it exists.
function App() {
  return <div>KIVODEX</div>;
}

startPage(App);
