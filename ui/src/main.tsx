import "./core/prelude";
import "./styles/base.css";
import { startPage } from "./core/bootstrap";
import { ConsoleRoot } from "./console";

startPage(ConsoleRoot);
