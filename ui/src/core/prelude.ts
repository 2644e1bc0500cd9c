// Imported first by the page's entry module: the shims, the page's own task turns (React's
// scheduler takes them when it loads), then the command bridge, are in
// place before any other module of the application is evaluated.
import { ensureBridge } from "../bridge";
import { installPageTasks } from "./pageTask";
import { installShims } from "./shims";

installShims();
installPageTasks();
ensureBridge();
