// The planet and starbase editors: three fields each, edited in place; every value
// takes effect as soon as its field is left, and Esc and F10 both close the form.
#pragma once

namespace editors {

void editPlanet();
void editStarbase();

}  // namespace editors
