#version 450 core
// "LightAccumulation": the full-screen triangle, and for each corner the world-space ray from the camera whose
// view-space z is 1, so that camera position + ray * view depth is the surface point. Slot 0 holds the view
// matrix (row vectors) and (tan(fov / 2), aspect, 0, 0).
layout(std140, binding = 0) uniform LightView
{
	layout(row_major) mat4 view;
	vec4 projection;
};

layout(location = 0) out vec2 uv;
layout(location = 3) out vec3 worldRay;

void main()
{
	vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
	uv = p;
	vec2 ndc = vec2(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0);
	gl_Position = vec4(ndc, 0.0, 1.0);
	vec3 viewRay = vec3(ndc.x * projection.x * projection.y, ndc.y * projection.x, 1.0);
	// The view matrix's rotation is orthonormal: its inverse is its transpose, and mat3(view) * v is v times it.
	worldRay = mat3(view) * viewRay;
}
