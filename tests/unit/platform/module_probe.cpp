// Waits for a line on its input, then prints the platform layer's path of
// this very process: the test changes the program file in between.
#include "platform/module.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::string line;
    std::getline(std::cin, line);
    std::fputs(kw::platform::ModuleFileName().toLocal8Bit().constData(), stdout);
    return 0;
}
