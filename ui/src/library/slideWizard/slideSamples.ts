// The sample texts of the slide wizard: a title line and five sections, each a heading line and a
// few lines of figures and plans. Only the launch deck's features are a bulleted list.

export interface SlideSample {
  id: string;
  label: string;
  category: string;
  text: string;
}

export const SLIDE_SAMPLES: readonly SlideSample[] = [
  {
    id: "quarterly",
    label: "Q3 Performance Review",
    category: "Business",
    text: `Quarterly Business Review — Q3 2026

Revenue Performance:
Total revenue reached $4.8M, up 18% year-over-year and 6% over the Q2 figure.
Recurring subscriptions now make up 72% of revenue, with churn held at 2.1%.

Product Milestones:
Shipped the redesigned scheduling module and the new reporting dashboard.
Average page load time fell by 35% after the infrastructure migration.

Market Expansion:
Opened sales in three new regions across Northern Europe.
Signed our first two enterprise partners in the education sector.

Team & Operations:
Headcount grew from 58 to 64, with new hires in support and engineering.
Customer support response time improved to under four hours.

Q4 Outlook:
Target revenue of $5.3M with a focus on renewals and upsells.
Launch the mobile companion app and finish the billing system upgrade before year end.`,
  },
  {
    id: "product-launch",
    label: "Product Launch Deck",
    category: "Product",
    text: `Product Launch: Kivo Platform 3.0

The Problem:
Small teams juggle five or more tools to plan, share and track their work.
Context gets lost between apps, and weekly reporting takes hours by hand.

Our Solution:
One workspace that brings planning, documents and reporting together.
Everything updates in real time, so the whole team sees the same picture.

Key Features:
- Unified timeline for projects, tasks and deadlines
- Live documents with comments and version history
- Automatic weekly reports generated from team activity
- Offline mode with instant sync when you reconnect

Market Opportunity:
Over 30 million small teams worldwide still work across disconnected tools.
Early pilots showed a 40% cut in time spent on status meetings.

Go-To-Market Strategy:
Free tier for teams of up to five, with paid plans from the first upgrade.
Launch webinars, partner referrals and a 60-day guided onboarding programme.`,
  },
  {
    id: "onboarding",
    label: "Team Onboarding",
    category: "HR",
    text: `New Employee Onboarding — Welcome to the Team

Company Culture & Values:
We value honesty, curiosity and care for the people we serve.
Decisions are made openly, and every voice in the room matters.

Your First Week:
Meet your buddy on day one and set up your workstation and accounts.
Join the team stand-up each morning and shadow a colleague on Thursday.

Tools & Systems:
Chat for quick questions, the wiki for processes, and the tracker for tasks.
Security training must be completed before the end of your first week.

Growth & Development:
Every employee has a yearly learning budget and a personal growth plan.
Monthly check-ins with your manager keep goals clear and realistic.

Key Contacts:
People Operations for contracts, leave and benefits questions.
The IT help desk for equipment, access and password resets.`,
  },
  {
    id: "strategy",
    label: "2027 Company Strategy",
    category: "Strategy",
    text: `Strategic Plan: 2027 Vision & Priorities

Vision Statement:
Become the most trusted partner for growing organisations in our region.
Grow with purpose while keeping quality and service at the centre.

Pillar 1 — Product Excellence:
Invest a quarter of engineering time in reliability and performance.
Release two major feature sets driven by direct customer research.

Pillar 2 — Revenue Growth:
Reach $24M in annual recurring revenue with a healthy mix of new and existing customers.
Expand the partner channel to contribute a fifth of new bookings.

Pillar 3 — Customer Success:
Raise the net promoter score above 55 and cut onboarding time in half.
Offer proactive health reviews to every account above the mid tier.

Pillar 4 — Operational Excellence:
Automate manual finance and reporting steps across the company.
Keep operating costs flat as a share of revenue while the team grows.`,
  },
];
