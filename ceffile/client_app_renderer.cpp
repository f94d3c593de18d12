#include "ceffile/client_app_renderer.h"

ClientAppRenderer::ClientAppRenderer() = default;
