// The module the page build makes from the King James text and the trivia sources.
declare module "virtual:kivo-trivia-bank" {
  const bank: import("./types").TriviaQuestion[];
  export default bank;
}
