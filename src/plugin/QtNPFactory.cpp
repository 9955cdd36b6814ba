/*
 * Gives the factory interface its out-of-line destructor, run when factories are deleted through
 * it.
 */
#include "QtNPFactory.h"

QtNPFactory::~QtNPFactory() = default;
