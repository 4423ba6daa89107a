// The banner that begins every run, and the list of commands.
#pragma once

void WriteBanner();
void PrintUsage();
