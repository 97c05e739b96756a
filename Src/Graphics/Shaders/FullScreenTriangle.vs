#version 450 core
// Three vertices from the vertex index alone: (0,0), (2,0), (0,2) in uv cover the whole target. Row 0 of every
// target is its top row (upper-left clip origin), so uv (0,0) is the top-left corner and nothing is flipped.
layout(location = 0) out vec2 uv;

void main()
{
	vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
	uv = p;
	gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
