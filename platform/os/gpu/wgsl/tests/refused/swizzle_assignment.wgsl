struct Camera { view: vec4<f32> };
@group(0) @binding(0) var<uniform> camera: Camera;
fn f() -> vec2<f32> {
    var v = camera.view;
    v.xy += vec2<f32>(1.0);
    return v.xy;
}
