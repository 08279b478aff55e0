// tintaxis: a procedural colour shader.  Three gradients, one per axis, are
// sampled with the X, Y and Z of each shading point and then combined.
#include <cmath>
#include <new>

#include "ge_sdk.h"

// The shader class.  Its members are the render-time copy of the node's
// parameters, from InitRender to FreeRender, and borrowed pointers to the
// node's gradients; all are zero or null when an object is created.
class SDKGradientClass : public ShaderData {
public:
    Real turbStrength, turbOctaves, turbFrequency, turbSpeed;
    Bool turbBlend;
    Gradient *gradX, *gradY, *gradZ;
    Vector scale, offset;
    Bool tile;
    LONG space, mode;

    SDKGradientClass()
        : turbStrength(0.0), turbOctaves(0.0), turbFrequency(0.0), turbSpeed(0.0), turbBlend(false),
          gradX(nullptr), gradY(nullptr), gradZ(nullptr), scale(), offset(), tile(false), space(0), mode(0)
    {
    }
    ~SDKGradientClass() override {}
    Bool Init(GeListNode* node) override;
    INITRENDERRESULT InitRender(BaseShader* sh, const InitRenderStruct& irs) override;
    void FreeRender(BaseShader* sh) override;
    Vector Output(BaseShader* sh, ChannelData* cd) override;
    void InitGradient(BaseContainer* data, LONG id);
    static NodeData* Alloc();
};

NodeData* SDKGradientClass::Alloc()
{
#if !TX_SDK_R20
    void* block = GeAlloc(sizeof(SDKGradientClass), __FILE__, __LINE__);
#else
    // The framework's allocation hands out the block cleared to zero bytes,
    // so the object is value-initialised: its bases' part is zero before any
    // constructor runs.
    void* block = AllocClear(sizeof(SDKGradientClass), __FILE__, __LINE__);
#endif
    if (!block)
        return nullptr;
    return new (block) SDKGradientClass();
}

#define ID_TINTAXIS 1029051

enum {
    TINTAXIS_GRADIENT_X = 1000,
    TINTAXIS_GRADIENT_Y = 1001,
    TINTAXIS_GRADIENT_Z = 1002,
    TINTAXIS_SCALE = 1003,
    TINTAXIS_SPACE = 1004,
    TINTAXIS_TILE = 1005,
    TINTAXIS_TURB_STRENGTH = 1006,
    TINTAXIS_TURB_OCTAVES = 1007,
    TINTAXIS_TURB_FREQUENCY = 1008,
    TINTAXIS_TURB_SPEED = 1009,
    TINTAXIS_TURB_BLEND = 1010,
    TINTAXIS_OFFSET = 1011,
    TINTAXIS_MODE = 1012
};

enum { TINTAXIS_SPACE_TEXTURE = 0, TINTAXIS_SPACE_WORLD = 1 };
enum { TINTAXIS_MODE_MULTIPLY = 0, TINTAXIS_MODE_ADD = 1, TINTAXIS_MODE_AVERAGE = 2 };

// The host's start-up message, on which the plug-in loads its resource.
#define MSG_START_UP 1

// A white-to-black gradient under id.  The container keeps a copy of its own,
// so the working gradient and the variant can go when the call ends.
void SDKGradientClass::InitGradient(BaseContainer* data, LONG id)
{
    AutoAlloc<Gradient> gradient;
    if (!gradient)
        return;

    GradientKnot k1;
    GradientKnot k2;
    k1.col = Vector(1.0, 1.0, 1.0);
    k1.pos = 0.0;
    k2.col = Vector(0.0, 0.0, 0.0);
    k2.pos = 1.0;
#if TX_SDK_R20
    k1.interpolation = 2;
    k2.interpolation = 2;
#endif
    gradient->InsertKnot(k1);
    gradient->InsertKnot(k2);

    GeData value(CUSTOMDATATYPE_GRADIENT, *gradient.Get());
    data->SetData(id, value);
}

Bool SDKGradientClass::Init(GeListNode* node)
{
    BaseContainer* data = static_cast<BaseShader*>(node)->GetDataInstance();

    InitGradient(data, TINTAXIS_GRADIENT_X);
    InitGradient(data, TINTAXIS_GRADIENT_Y);
    InitGradient(data, TINTAXIS_GRADIENT_Z);
    data->SetVector(TINTAXIS_SCALE, Vector(1.0));
    data->SetVector(TINTAXIS_OFFSET, Vector());
    SetLongParam(data, TINTAXIS_SPACE, TINTAXIS_SPACE_TEXTURE);
    SetLongParam(data, TINTAXIS_MODE, TINTAXIS_MODE_MULTIPLY);
    data->SetBool(TINTAXIS_TILE, true);
    SetRealParam(data, TINTAXIS_TURB_STRENGTH, 0.0);
    SetRealParam(data, TINTAXIS_TURB_OCTAVES, 5.0);
    SetRealParam(data, TINTAXIS_TURB_FREQUENCY, 1.0);
    SetRealParam(data, TINTAXIS_TURB_SPEED, 1.0);
    data->SetBool(TINTAXIS_TURB_BLEND, false);
    return true;
}

// Caches the parameters, then fetches and prepares the gradients one after
// the other; the first one that is missing or fails ends the call.  The
// fallbacks are those of an empty container, not the defaults of Init.
INITRENDERRESULT SDKGradientClass::InitRender(BaseShader* sh, const InitRenderStruct& irs)
{
    BaseContainer* data = sh->GetDataInstance();

    turbStrength = GetRealParam(data, TINTAXIS_TURB_STRENGTH, 0.0);
    turbOctaves = GetRealParam(data, TINTAXIS_TURB_OCTAVES, 0.0);
    turbFrequency = GetRealParam(data, TINTAXIS_TURB_FREQUENCY, 0.0);
    turbSpeed = GetRealParam(data, TINTAXIS_TURB_SPEED, 0.0);
    turbBlend = data->GetBool(TINTAXIS_TURB_BLEND, false);
    scale = data->GetVector(TINTAXIS_SCALE, Vector());
    offset = data->GetVector(TINTAXIS_OFFSET, Vector());
    tile = data->GetBool(TINTAXIS_TILE, false);
    space = GetLongParam(data, TINTAXIS_SPACE, 0);
    mode = GetLongParam(data, TINTAXIS_MODE, 0);

    gradX = static_cast<Gradient*>(data->GetCustomDataType(TINTAXIS_GRADIENT_X, CUSTOMDATATYPE_GRADIENT));
    if (!gradX || !gradX->InitRender(irs))
        return RENDER_FAILED;
    gradY = static_cast<Gradient*>(data->GetCustomDataType(TINTAXIS_GRADIENT_Y, CUSTOMDATATYPE_GRADIENT));
    if (!gradY || !gradY->InitRender(irs))
        return RENDER_FAILED;
    gradZ = static_cast<Gradient*>(data->GetCustomDataType(TINTAXIS_GRADIENT_Z, CUSTOMDATATYPE_GRADIENT));
    if (!gradZ || !gradZ->InitRender(irs))
        return RENDER_FAILED;
    return RENDER_READY;
}

// Releases every gradient that InitRender reached, prepared or not.
void SDKGradientClass::FreeRender(BaseShader*)
{
    if (gradX)
        gradX->FreeRender();
    gradX = nullptr;
    if (gradY)
        gradY->FreeRender();
    gradY = nullptr;
    if (gradZ)
        gradZ->FreeRender();
    gradZ = nullptr;
}

// The colour of one sample, from the cached members alone.  Nothing is
// clamped; a NaN is carried through to the gradient it reaches.
Vector SDKGradientClass::Output(BaseShader*, ChannelData* cd)
{
    // While a gradient pointer is null (before the first InitRender, after
    // FreeRender, after an InitRender that stopped at a missing gradient)
    // there is nothing to sample: black, no calls.  The guard is no more than
    // that: after a failed preparation of Z, or a failure after a ready pass,
    // all three may be set, and the host samples only after a ready InitRender.
    if (!gradX || !gradY || !gradZ)
        return Vector();

    Vector p = cd->p;
    if (space == TINTAXIS_SPACE_WORLD && cd->vd)
        p = cd->vd->p;

    // A zero scale component leaves its coordinate unscaled.
    p.x = p.x / (scale.x == 0.0 ? 1.0 : scale.x);
    p.y = p.y / (scale.y == 0.0 ? 1.0 : scale.y);
    p.z = p.z / (scale.z == 0.0 ? 1.0 : scale.z);
    p.Add(offset);

    if (turbStrength > 0.0) {
        const Real s = 5.0 * turbFrequency;
        const Real time = (cd->t * turbSpeed) * 0.3;
        const Real n1 = Turbulence(MulScalar(Sum(p, Vector(2.32, 1.88, 4.51)), s), time, turbOctaves, true);
        const Real n2 = Turbulence(MulScalar(Sum(p, Vector(0.34, 13.0, 2.43)), s), time, turbOctaves, true);
        const Real n3 = Turbulence(MulScalar(p, s), time, turbOctaves, true);
        const Vector res(n3, n2, n1);
        if (turbBlend) {
            p.x = LinearBlend(p.x, res.x, turbStrength);
            p.y = LinearBlend(p.y, res.y, turbStrength);
            p.z = LinearBlend(p.z, res.z, turbStrength);
        } else {
            p.x = p.x + (res.x - 0.5) * turbStrength;
            p.y = p.y + (res.y - 0.5) * turbStrength;
            p.z = p.z + (res.z - 0.5) * turbStrength;
        }
    }

    // Fold into [0, 1): the remainder keeps the sign, so the negative axis
    // mirrors the positive one.
    if (tile) {
        const Real fx = std::fmod(p.x, 1.0);
        const Real fy = std::fmod(p.y, 1.0);
        const Real fz = std::fmod(p.z, 1.0);
        p.x = std::fabs(fx);
        p.y = std::fabs(fy);
        p.z = std::fabs(fz);
    }

    const Vector u = gradX->CalcGradientPixel(p.x);
    const Vector v = gradY->CalcGradientPixel(p.y);
    const Vector w = gradZ->CalcGradientPixel(p.z);

    switch (mode) {
    case TINTAXIS_MODE_MULTIPLY:
        p = MulComponents(MulComponents(u, v), w);
        break;
    case TINTAXIS_MODE_ADD:
        p = Sum(Sum(u, v), w);
        break;
    case TINTAXIS_MODE_AVERAGE:
        p = MulComponents(Sum(Sum(u, v), w), Vector(0.333333));
        break;
    default:
        break;  // the transformed point itself is the colour
    }
    return p;
}

// ------------------------------------------------------------------ module hooks

Bool RegisterGradientShader()
{
#if TX_SDK_R20
    const String description = GetAndCacheConstString("tintaxis", 8);
    return RegisterShaderPlugin(ID_TINTAXIS, GeLoadString(0), 0, SDKGradientClass::Alloc, description, 0);
#else
    String description("tintaxis", -1, 0);
    const Bool result =
        RegisterShaderPlugin(ID_TINTAXIS, GeLoadString(0), 0, SDKGradientClass::Alloc, description, 0, nullptr);
    return result;  // the description string is destroyed on the way out
#endif
}

Bool PluginStart()
{
    return RegisterGradientShader() ? true : false;
}

Bool PluginMessage(LONG id, void* data)
{
    (void)data;
    if (id != MSG_START_UP)
        return false;
    return resource.Init() ? true : false;
}

void PluginEnd()
{
}
