// main.cpp: awkconv's entry point.
#include "awkconv.h"

int main(int argc, char **argv)
{
    return awkconv_main(argc, argv);
}
