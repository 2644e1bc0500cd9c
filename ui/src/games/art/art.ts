// Pictures of the tug-of-war game, drawn for the project as SVG.
import tugPull from "./tug-pull.svg";
import tugRest from "./tug-rest.svg";
import trophy from "./trophy.svg";

/** The rope teams at rest (1920 x 1080). */
export const TUG_REST_URL: string = tugRest;
/** The rope teams pulling (1920 x 1080). */
export const TUG_PULL_URL: string = tugPull;
/** The champion's trophy (640 x 640). */
export const TROPHY_URL: string = trophy;
