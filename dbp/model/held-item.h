#pragma once
// Items held by reference across calls that may remove or rebuild them.

#include "snc/held.h"

class ktItem;
class ktTopic;

using HeldItem = snc::Held<ktItem>;
using HeldTopic = snc::Held<ktTopic>;
