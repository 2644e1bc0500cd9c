// Imported first by the page's entry module: the shims, then the command bridge, are in
// place before any other module of the application is evaluated.
import { ensureBridge } from "../bridge";
import { installShims } from "./shims";

installShims();
ensureBridge();
