#pragma once
// Facts about the product that more than one place shows. The built-in language's "VisitUsAt"
// and "VisitTobrek" texts carry the same address; a test keeps the two in step.

// The project's home page on the web.
inline constexpr char KavrelHomePage[] = "https://kavrel.org";
