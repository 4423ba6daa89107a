// The three commands; each reads its own arguments and returns, or ends the program through RunError.
#pragma once

void Create();
void Update();
void Sort();
