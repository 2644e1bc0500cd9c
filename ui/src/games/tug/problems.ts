// The tug-of-war questions: one generated arithmetic question with three non-negative options, drawn
// from the injected random source only, so a seed gives the same questions every time.
import { randomInt, shuffled, type RandomSource } from "../random";

export type AgeGroup = "1-3" | "4-6" | "7-10" | "other";
export type Difficulty = "easy" | "medium" | "hard";
export type TopicId =
  | "mixed" | "addition" | "subtraction" | "multiplication" | "division" | "algebra" | "equations" | "business"
  | "ratio" | "angles" | "geometry" | "circles" | "fractions" | "percent" | "time" | "money" | "sequences";

export interface MathProblem {
  q: string;
  options: number[];
  a: number;
}

export interface Topic {
  id: TopicId;
  name: string;
  icon: string;
  description: string;
}

/** The topics in the menu's order. */
export const TOPICS: readonly Topic[] = [
  { id: "mixed", name: "Mixed Play", icon: "🎲", description: "Random challenges from all math categories" },
  { id: "addition", name: "Addition", icon: "➕", description: "Quick addition and sum challenges" },
  { id: "subtraction", name: "Subtraction", icon: "➖", description: "Takeaway and difference problems" },
  { id: "multiplication", name: "Multiplication", icon: "✖️", description: "Times tables and product puzzles" },
  { id: "division", name: "Division", icon: "➗", description: "Division facts and remainders" },
  { id: "algebra", name: "Algebra", icon: "🧬", description: "Solve for variable X" },
  { id: "equations", name: "Equations", icon: "⚖️", description: "Multi-step balance and brackets" },
  { id: "business", name: "Business", icon: "💰", description: "Profit, cost, and discount calculation" },
  { id: "ratio", name: "Ratios", icon: "🤝", description: "Proportions and simplified ratios" },
  { id: "angles", name: "Angles", icon: "📐", description: "Complementary, supplementary & triangles" },
  { id: "geometry", name: "Geometry", icon: "🧊", description: "Perimeter, area, and cube volumes" },
  { id: "circles", name: "Circles", icon: "⭕", description: "Radius, diameter, and circumferences" },
  { id: "fractions", name: "Fractions", icon: "🍕", description: "Fractions of amounts and sums" },
  { id: "percent", name: "Percentages", icon: "💯", description: "Discounts, tax, and percentage values" },
  { id: "time", name: "Time", icon: "⏰", description: "Hours, minutes, seconds, and elapsed time" },
  { id: "money", name: "Money", icon: "🪙", description: "Unit cost and real-world transactions" },
  { id: "sequences", name: "Patterns", icon: "🔢", description: "Number sequences, primes & squares" },
];

export const AGE_GROUPS: readonly AgeGroup[] = ["1-3", "4-6", "7-10", "other"];
export const DIFFICULTIES: readonly Difficulty[] = ["easy", "medium", "hard"];

export const EMPTY_PROBLEM: Readonly<MathProblem> = Object.freeze({ q: "...", options: [0, 0, 0], a: 0 });

export function topicOf(id: string): Topic | undefined {
  return TOPICS.find((t) => t.id === id);
}

/** The topics whose name or description holds the search text, case-insensitively. */
export function searchTopics(text: string): Topic[] {
  const needle = text.trim().toLowerCase();
  return TOPICS.filter((t) => !needle || t.name.toLowerCase().includes(needle) || t.description.toLowerCase().includes(needle));
}

/** The hour on a 12-hour dial some whole hours after a given hour. */
export function hoursLater(hour: number, hours: number): number {
  return ((((hour + hours - 1) % 12) + 12) % 12) + 1;
}

const FACTOR: Record<string, number> = { easy: 0.6, hard: 1.6 };
const MIXED_TOPICS: readonly TopicId[] = ["algebra", "equations", "business", "ratio", "angles", "geometry", "circles", "fractions", "percent", "time", "money", "sequences"];
const PRIMES = [2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31];
const COUNT_EMOJI = ["🍎", "🐶", "🍕", "🚗", "🎈"];

interface Draw {
  r: number;
  hard: boolean;
  easy: boolean;
  /** x scaled by the difficulty, rounded half up. */
  R(x: number): number;
  U(lo: number, hi: number): number;
  pick<T>(items: readonly T[]): T;
}

type Family = (d: Draw) => [q: string, a: number];

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));
/** By difficulty: the value for easy, medium and hard. */
const by = (d: Draw, easy: number, medium: number, hard: number) => (d.easy ? easy : d.hard ? hard : medium);

const FAMILIES: Record<Exclude<TopicId, "mixed">, Family> = {
  algebra: (d) => {
    const a = d.U(2, d.hard ? 13 : 7);
    const x = d.U(1, d.hard ? 15 : 10);
    const c = d.U(1, 20);
    return [`Solve X: ${a}x + ${c} = ${a * x + c}`, x];
  },
  equations: (d) => {
    const k = d.U(1, d.R(10));
    const m = d.U(2, d.R(5) + 1);
    const x = d.U(1, d.R(10));
    return [`Solve X: ${m}(x + ${k}) = ${(x + k) * m}`, x];
  },
  business: (d) => {
    if (d.r > 0.5) {
      const cost = d.U(50, d.R(150));
      const profit = d.U(10, d.R(60));
      return [`Items Cost ₦${cost}, Profit is ₦${profit}. Sell Price?`, cost + profit];
    }
    const price = 20 * d.U(3, 10);
    const p = d.pick([10, 20, 25, 50]);
    return [`₦${price} item, ${p}% Discount. Final Price?`, price - (price * p) / 100];
  },
  ratio: (d) => {
    const a = d.U(1, d.R(5));
    const b = d.U(1, d.R(5));
    if (d.r > 0.5) {
      const k = d.U(2, d.R(10) + 1);
      return [`Ratio ${a}:${b}. If first is ${a * k}, find second?`, b * k];
    }
    const m = d.U(1, 5);
    return [`Simplify ${a * m}:${b * m}. Largest part?`, Math.max(a, b) / gcd(a, b)];
  },
  angles: (d) => {
    const form = d.U(0, 2);
    if (form === 0) {
      const u = d.U(10, 79);
      return [`Complementary Angles: X + ${u}° = 90°. Find X?`, 90 - u];
    }
    if (form === 1) {
      const u = d.U(10, 159);
      return [`Supplementary Angles: X + ${u}° = 180°. Find X?`, 180 - u];
    }
    const u = d.U(10, 89);
    const v = d.U(10, 89);
    return [`Triangle: Angles are ${u}°, ${v}°, and X°. Find X?`, 180 - u - v];
  },
  geometry: (d) => {
    const form = d.U(0, 2);
    if (form === 0) {
      const l = d.U(2, d.R(13));
      const w = d.U(2, d.R(11));
      return [`Rectangle: Length ${l}m, Width ${w}m. Area?`, l * w];
    }
    if (form === 1) {
      const l = d.U(2, d.R(11));
      const w = d.U(2, d.R(9));
      return [`Perimeter: Rectangle ${l}m by ${w}m. Total?`, 2 * (l + w)];
    }
    const s = d.U(2, Math.max(3, d.R(6)));
    return [`Cube: Side length ${s}m. Volume?`, s * s * s];
  },
  circles: (d) => {
    const form = d.U(0, 2);
    const r = d.U(2, d.R(11));
    if (form === 0) return [`Circle: Radius is ${r}cm. Find Diameter?`, 2 * r];
    if (form === 1) return [`Circle: Radius ${r}cm. Circumference? (Use π=3)`, 6 * r];
    return [`Circle: Radius ${r}cm. Area? (Use π=3)`, 3 * r * r];
  },
  fractions: (d) => {
    const form = d.U(0, 2);
    if (form === 0) {
      const n = d.pick(d.easy ? [2, 3] : [2, 3, 4, 5, 10]);
      const t = n * d.U(2, d.R(12));
      return [`What is 1/${n} of ${t}?`, t / n];
    }
    if (form === 1) {
      const den = d.U(4, Math.max(5, d.R(12)));
      const a = d.U(1, Math.max(1, den - 2));
      const b = d.U(1, den - a);
      return [`${a}/${den} + ${b}/${den} = ?/${den}`, a + b];
    }
    const k = d.U(2, Math.max(3, d.R(9)));
    const a = d.U(1, 6);
    return [`Simplify ${a}/${a * k} to 1/? `, k];
  },
  percent: (d) => {
    const base = 20 * d.U(1, d.R(10));
    const p = d.pick(d.easy ? [10, 20, 25] : [10, 20, 25, 50, 75]);
    if (d.r > 0.5) return [`What is ${p}% of ${base}?`, (base * p) / 100];
    return [`Take ${p}% away from ${base}. What is left?`, base - (base * p) / 100];
  },
  time: (d) => {
    const form = d.U(0, 2);
    if (form === 0) {
      const h = d.U(1, Math.max(2, d.R(9)));
      return [`How many minutes are in ${h} ${h > 1 ? "hours" : "hour"}?`, 60 * h];
    }
    if (form === 1) {
      const m = d.U(2, Math.max(3, d.R(20)));
      return [`How many seconds are in ${m} minutes?`, 60 * m];
    }
    const c = d.U(1, 9);
    const g = d.U(1, Math.max(2, d.R(4)));
    return [`It is ${c} o'clock. What time is it ${g} hours later?`, hoursLater(c, g)];
  },
  money: (d) => {
    if (d.r > 0.5) {
      const price = d.U(10, d.R(90));
      const n = d.U(2, Math.max(3, d.R(8)));
      return [`${n} books cost ₦${price} each. Total?`, n * price];
    }
    const paid = 50 * d.U(5, d.R(20));
    const item = 50 * d.U(1, Math.max(2, paid / 50 - 1));
    return [`You pay ₦${paid} for a ₦${item} item. Change?`, paid - item];
  },
  sequences: (d) => {
    const a = d.U(1, d.R(12));
    if (d.r > 0.5) {
      const step = d.U(2, Math.max(3, d.R(9)));
      return [`Pattern: ${a}, ${a + step}, ${a + 2 * step}, ?`, a + 3 * step];
    }
    return [`Pattern: ${a}, ${2 * a}, ${4 * a}, ?`, 8 * a];
  },
  addition: (d) => {
    const x = d.U(1, by(d, 10, 30, 100));
    const y = d.U(1, by(d, 10, 20, 50));
    return [`${x} + ${y}`, x + y];
  },
  subtraction: (d) => {
    const x = d.U(5, by(d, 14, 34, 104));
    const y = d.U(1, by(d, 10, 30, 100));
    return [`${Math.max(x, y)} - ${Math.min(x, y)}`, Math.abs(x - y)];
  },
  multiplication: (d) => {
    const x = d.U(1, by(d, 5, 12, 20));
    const y = d.U(1, by(d, 5, 10, 15));
    return [`${x} × ${y}`, x * y];
  },
  division: (d) => {
    const b = d.U(1, by(d, 5, 10, 12));
    const q = d.U(1, by(d, 5, 10, 10));
    return [`${q * b} ÷ ${b}`, q];
  },
};

/** The mixed topic's own questions, by age group (anything else counts as "other") and difficulty. */
function byAge(d: Draw, age: string): [string, number] {
  const level = d.easy ? 0 : d.hard ? 2 : 1;
  switch (age) {
    case "1-3": {
      if (level === 0) {
        const n = d.U(1, 5);
        const e = d.pick(COUNT_EMOJI);
        return [`Count ${e}: ${e.repeat(n)}`, n];
      }
      if (level === 1) {
        const n = d.U(1, 10);
        return [`Find number ${n}`, n];
      }
      const n = d.U(1, 5);
      return [`How many is ${n} and 1?`, n + 1];
    }
    case "4-6": {
      if (level === 0) {
        const u = d.U(1, 10);
        const g = d.U(1, 5);
        return [`Add: ${u} + ${g}`, u + g];
      }
      if (level === 1) {
        const u = d.U(1, 20);
        const g = d.U(1, 10);
        if (d.r > 0.5) return [`Solve: ${u} + ? = ${u + g}`, g];
        return [`Subtract: ${Math.max(u, g)} - ${Math.min(u, g)}`, Math.abs(u - g)];
      }
      const b = d.U(1, 10);
      const w = d.U(1, 3);
      return [`Pattern: ${b}, ${b + w}, ?`, b + 2 * w];
    }
    case "7-10": {
      if (level === 0) {
        const x = d.U(10, 59);
        const y = d.U(5, 34);
        return [`Add: ${x} + ${y}`, x + y];
      }
      if (level === 1) {
        const x = d.U(2, 13);
        const y = d.U(2, 11);
        return [`Multiply: ${x} × ${y}`, x * y];
      }
      const a = d.U(2, 6);
      const x = d.U(1, 10);
      const c = d.U(0, 9);
      return [`Solve X: ${a}x + ${c} = ${a * x + c}`, x];
    }
    default: {
      if (level === 0) {
        const x = d.U(50, 149);
        const y = d.U(20, 69);
        return [`Arithmetic: ${x} + ${y}`, x + y];
      }
      if (level === 1) {
        const n = d.U(5, 19);
        return [`${n} squared is?`, n * n];
      }
      const i = d.U(0, 9);
      return [`Next prime after ${PRIMES[i]}?`, PRIMES[i + 1]];
    }
  }
}

/** Three distinct non-negative options around the answer, the answer among them, shuffled. */
export function optionsFor(answer: number, random: RandomSource): number[] {
  const out = [answer];
  const [w, s] = answer > 20 ? [10, 5] : [5, 2];
  for (let tries = 0; tries < 200 && out.length < 3; tries++) {
    let c = answer + randomInt(random, 0, w - 1) - s;
    if (c === answer) c += random() < 0.5 ? 1 : -1;
    if (c >= 0 && !out.includes(c)) out.push(c);
  }
  for (let next = answer + 1; out.length < 3; next++) if (!out.includes(next)) out.push(next);
  return shuffled(out, random);
}

/** One question for an age group, difficulty and topic; an unknown topic plays as mixed. */
export function generateMathProblem(ageGroup: string, difficulty: string, topic: string, random: RandomSource = Math.random): MathProblem {
  const f = FACTOR[difficulty] ?? 1;
  const draw = (): Draw => ({
    r: random(),
    easy: difficulty === "easy",
    hard: difficulty === "hard",
    R: (x) => Math.floor(x * f + 0.5),
    U: (lo, hi) => randomInt(random, lo, hi),
    pick: (items) => items[randomInt(random, 0, items.length - 1)],
  });
  let d = draw();
  let q: string;
  let a: number;
  const family = FAMILIES[topic as Exclude<TopicId, "mixed">];
  if (family) [q, a] = family(d);
  else if (d.r > 0.6) {
    const pickTopic = MIXED_TOPICS[randomInt(random, 0, MIXED_TOPICS.length - 1)];
    d = draw();
    [q, a] = FAMILIES[pickTopic as Exclude<TopicId, "mixed">](d);
  } else [q, a] = byAge(d, ageGroup);
  return { q, a, options: optionsFor(a, random) };
}
