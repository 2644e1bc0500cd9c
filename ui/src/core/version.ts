// The program's version, built in from the project() line of the top CMakeLists.txt.
declare const __KIVO_VERSION__: string;

export const APP_VERSION: string = __KIVO_VERSION__;
