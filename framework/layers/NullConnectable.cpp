#include "framework/layers/NullConnectable.h"

namespace pyx {

NullConnectable nullLayerOfFactories;
NullConnectable nullLayerOfManagers;
NullConnectable nullLayerWithoutAddress;

} // namespace pyx
