// What velm says about itself: the usage line and the short help after it,
// the version, and the hint a first start in an empty folder gets.
#pragma once

// " USO : velm [filecomandi]" alone, on standard output.
void PrintUsageLine();
// The usage line, then the short help: the argument, the environment
// variables, where the files live, the manual page.
void PrintHelp();
// "velm <version>" on standard output.
void PrintVersion();
// One line on standard error after a start that found no command file:
// where the installed sample files are, and the command that copies them.
void ReportSampleFiles();
// The option summary of the one-line jobs, for the help text.
extern const char CliOptionSummary[];
