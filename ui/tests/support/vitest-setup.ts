// Loaded in every test file before its tests. Testing Library's waits (waitFor, findBy…) give up
// after one second unless told otherwise: beside the native and browser tests on a machine loaded
// at twice its cores, a page chunk or the page database can take longer than that to answer, and
// a wait that holds would fail for time alone. Every such wait gets a bound of 15 s instead; one
// that is met returns as soon as it is.
// The DOM library's configuration, which the React one reads: importing the React one here would
// load react-dom before a test file's own first imports (the commit reader of the console's typing
// test must be in place before it).
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 15000 });
