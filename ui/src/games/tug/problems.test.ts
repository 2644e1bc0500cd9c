import { describe, expect, it } from "vitest";
import { seededRandom } from "../random";
import { AGE_GROUPS, DIFFICULTIES, generateMathProblem, hoursLater, searchTopics, TOPICS } from "./problems";

const gcd = (a: number, b: number): number => (b === 0 ? a : gcd(b, a % b));
const nextPrime = (p: number) => {
  for (let n = p + 1; ; n++) if ([...Array(n).keys()].slice(2).every((k) => n % k !== 0)) return n;
};

/** Reads a question's text and works its answer out from the numbers in it alone. */
const READERS: [RegExp, (n: number[], m: RegExpExecArray) => number][] = [
  [/^Solve X: (\d+)x \+ (\d+) = (\d+)$/, ([a, c, t]) => (t - c) / a],
  [/^Solve X: (\d+)\(x \+ (\d+)\) = (\d+)$/, ([m, k, t]) => t / m - k],
  [/^Items Cost ₦(\d+), Profit is ₦(\d+)\. Sell Price\?$/, ([c, p]) => c + p],
  [/^₦(\d+) item, (\d+)% Discount\. Final Price\?$/, ([p, d]) => p * (1 - d / 100)],
  [/^Ratio (\d+):(\d+)\. If first is (\d+), find second\?$/, ([a, b, f]) => (f / a) * b],
  [/^Simplify (\d+):(\d+)\. Largest part\?$/, ([a, b]) => Math.max(a, b) / gcd(a, b)],
  [/^Complementary Angles: X \+ (\d+)° = 90°\. Find X\?$/, ([u]) => 90 - u],
  [/^Supplementary Angles: X \+ (\d+)° = 180°\. Find X\?$/, ([u]) => 180 - u],
  [/^Triangle: Angles are (\d+)°, (\d+)°, and X°\. Find X\?$/, ([u, v]) => 180 - u - v],
  [/^Rectangle: Length (\d+)m, Width (\d+)m\. Area\?$/, ([l, w]) => l * w],
  [/^Perimeter: Rectangle (\d+)m by (\d+)m\. Total\?$/, ([l, w]) => l + l + w + w],
  [/^Cube: Side length (\d+)m\. Volume\?$/, ([s]) => s ** 3],
  [/^Circle: Radius is (\d+)cm\. Find Diameter\?$/, ([r]) => r + r],
  [/^Circle: Radius (\d+)cm\. Circumference\? \(Use π=3\)$/, ([r]) => 2 * 3 * r],
  [/^Circle: Radius (\d+)cm\. Area\? \(Use π=3\)$/, ([r]) => 3 * r ** 2],
  [/^What is 1\/(\d+) of (\d+)\?$/, ([n, t]) => t / n],
  [/^(\d+)\/(\d+) \+ (\d+)\/(\d+) = \?\/(\d+)$/, ([a, d1, b, d2, d3]) => (d1 === d2 && d2 === d3 ? a + b : NaN)],
  [/^Simplify (\d+)\/(\d+) to 1\/\? $/, ([a, b]) => b / a],
  [/^What is (\d+)% of (\d+)\?$/, ([p, b]) => (p / 100) * b],
  [/^Take (\d+)% away from (\d+)\. What is left\?$/, ([p, b]) => b * (1 - p / 100)],
  [/^How many minutes are in (\d+) hours?\?$/, ([h]) => h * 60],
  [/^How many seconds are in (\d+) minutes\?$/, ([m]) => m * 60],
  [/^It is (\d+) o'clock\. What time is it (\d+) hours later\?$/, ([c, g]) => {
    let h = c;
    for (let i = 0; i < g; i++) h = h === 12 ? 1 : h + 1;
    return h;
  }],
  [/^(\d+) books cost ₦(\d+) each\. Total\?$/, ([n, p]) => n * p],
  [/^You pay ₦(\d+) for a ₦(\d+) item\. Change\?$/, ([p, i]) => p - i],
  [/^Pattern: (\d+), (\d+), (\d+), \?$/, ([a, b, c]) => (b - a === c - b ? c + (c - b) : c * (c / b))],
  [/^Pattern: (\d+), (\d+), \?$/, ([a, b]) => b + (b - a)],
  [/^(?:Add: |Arithmetic: )?(\d+) \+ (\d+)$/, ([x, y]) => x + y],
  [/^(?:Subtract: )?(\d+) - (\d+)$/, ([x, y]) => x - y],
  [/^(?:Multiply: )?(\d+) × (\d+)$/, ([x, y]) => x * y],
  [/^(\d+) ÷ (\d+)$/, ([x, y]) => x / y],
  [/^Solve: (\d+) \+ \? = (\d+)$/, ([u, t]) => t - u],
  [/^Count (\S+): (\S*)$/u, (_n, m) => [...m[2]].length / [...m[1]].length],
  [/^Find number (\d+)$/, ([n]) => n],
  [/^How many is (\d+) and 1\?$/, ([n]) => n + 1],
  [/^(\d+) squared is\?$/, ([n]) => n * n],
  [/^Next prime after (\d+)\?$/, ([p]) => nextPrime(p)],
];

function evaluate(q: string): number {
  for (const [re, f] of READERS) {
    const m = re.exec(q);
    if (m) return f(m.slice(1).map(Number), m);
  }
  throw new Error(`no reader for "${q}"`);
}

describe("generateMathProblem", () => {
  it("for every topic, age group and difficulty: 200 seeded draws with a right answer among three distinct non-negative options", () => {
    let seed = 1;
    let draws = 0;
    const faults: string[] = [];
    for (const topic of TOPICS) {
      for (const age of AGE_GROUPS) {
        for (const diff of DIFFICULTIES) {
          const random = seededRandom(seed++);
          for (let i = 0; i < 200; i++) {
            const p = generateMathProblem(age, diff, topic.id, random);
            const ok =
              Number.isInteger(p.a) && p.a >= 0 && p.options.length === 3 && new Set(p.options).size === 3 &&
              p.options.every((o) => Number.isInteger(o) && o >= 0) && p.options.includes(p.a) && evaluate(p.q) === p.a;
            if (!ok) faults.push(`${topic.id}/${age}/${diff}: ${p.q} → ${p.a} [${p.options}]`);
            draws++;
          }
        }
      }
    }
    expect(faults).toEqual([]);
    expect(draws).toBe(17 * 4 * 3 * 200);
  });

  it("turns the clock on a 12-hour dial: 9 o'clock and 6 hours later is 3", () => {
    expect([hoursLater(9, 6), hoursLater(6, 6), hoursLater(11, 1), hoursLater(1, 2)]).toEqual([3, 12, 12, 3]);
    const random = seededRandom(7);
    let found = null;
    for (let i = 0; i < 50000 && !found; i++) {
      const p = generateMathProblem("7-10", "hard", "time", random);
      if (p.q === "It is 9 o'clock. What time is it 6 hours later?") found = p;
    }
    expect(found?.a).toBe(3);
  });

  it("gives an answer of 0 options from 0 upwards", () => {
    const random = seededRandom(11);
    let zeros = 0;
    for (let i = 0; i < 5000; i++) {
      const p = generateMathProblem("7-10", "easy", "subtraction", random);
      if (p.a !== 0) continue;
      zeros++;
      expect(p.options.every((o) => o >= 0 && o <= 2), p.options.join()).toBe(true);
    }
    expect(zeros).toBeGreaterThan(10);
  });

  it("algebra ignores the age group; mixed 1-3 easy counts about 60 % of the time", () => {
    for (const diff of DIFFICULTIES) {
      const texts = AGE_GROUPS.map((age) => Array.from({ length: 50 }, (_, i) => generateMathProblem(age, diff, "algebra", seededRandom(100 + i)).q));
      for (const t of texts) expect(t).toEqual(texts[0]);
    }
    const random = seededRandom(2024);
    let counting = 0;
    for (let i = 0; i < 1000; i++) if (generateMathProblem("1-3", "easy", "mixed", random).q.startsWith("Count ")) counting++;
    expect(counting).toBeGreaterThan(550);
    expect(counting).toBeLessThan(650);
  });

  it("the menu's topic search matches name or description, any case", () => {
    expect(searchTopics("ALGEBRA").map((t) => t.id)).toEqual(["algebra"]);
    expect(searchTopics("primes").map((t) => t.id)).toEqual(["sequences"]);
    expect(searchTopics("  ")).toHaveLength(17);
  });
});
