// main.cpp: the game's executable.
#include "lesvorlane.h"

int main()
{
    return lesvorlane();
}
