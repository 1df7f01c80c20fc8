// The sun's shadow map: casters drawn depth only, no fragment stage.

struct ShadowLight {
    view_proj: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> light: ShadowLight;

@vertex
fn vs_main(
    @location(0) position: vec3<f32>,
    @location(4) model0: vec4<f32>,
    @location(5) model1: vec4<f32>,
    @location(6) model2: vec4<f32>,
    @location(7) model3: vec4<f32>,
) -> @builtin(position) vec4<f32> {
    let model = mat4x4<f32>(model0, model1, model2, model3);
    return light.view_proj * (model * vec4<f32>(position, 1.0));
}
