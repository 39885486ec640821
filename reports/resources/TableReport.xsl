<?xml version="1.0" encoding="UTF-8"?>
<!--
  The table reports' common rendering (point summary, baseline, station
  observations, cut sheet). A table report's data document holds the title,
  the columns in list order and one element per row whose children are the
  cells in the same order (a column chosen twice gives two cells of one
  name, so cells are matched to columns by position, never by name).

  The writer puts the seven characters "&minus;" into the data as text; it
  is shown here as the minus sign U+2212 by a plain text replacement, so
  output escaping is never disabled and nothing else in a cell can turn
  into markup.

  Every cell and heading holds a user's text or may (a name, a code, an
  attribute of the user's own): each cell and the title are dir="auto", so
  that a text of any script, or a directional control in it, takes its own
  direction and reorders nothing around it.

  The including sheet sets $report-class, the class of the item's block.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:variable name="minus-entity" select="'&amp;minus;'"/>

  <xsl:template match="/report">
    <div class="report-item table-report {$report-class}">
      <h2 class="item-title" dir="auto">
        <xsl:call-template name="show-minus">
          <xsl:with-param name="text" select="@title"/>
        </xsl:call-template>
      </h2>
      <table class="report-table">
        <thead>
          <tr>
            <xsl:for-each select="columns/column">
              <th dir="auto">
                <xsl:call-template name="show-minus">
                  <xsl:with-param name="text" select="."/>
                </xsl:call-template>
              </th>
            </xsl:for-each>
          </tr>
        </thead>
        <tbody>
          <xsl:for-each select="rows/*">
            <tr>
              <xsl:for-each select="*">
                <td dir="auto">
                  <xsl:if test="string(@status) != ''">
                    <xsl:attribute name="class">
                      <xsl:value-of select="@status"/>
                    </xsl:attribute>
                  </xsl:if>
                  <xsl:choose>
                    <xsl:when test="contains(., $minus-entity)">
                      <xsl:call-template name="show-minus">
                        <xsl:with-param name="text" select="."/>
                      </xsl:call-template>
                    </xsl:when>
                    <!-- Most cells hold no entity: written as they stand. -->
                    <xsl:otherwise>
                      <xsl:value-of select="."/>
                    </xsl:otherwise>
                  </xsl:choose>
                </td>
              </xsl:for-each>
            </tr>
          </xsl:for-each>
        </tbody>
      </table>
    </div>
  </xsl:template>

  <!-- Every "&minus;" of the text as U+2212, the rest as it stands. -->
  <xsl:template name="show-minus">
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="contains($text, $minus-entity)">
        <xsl:value-of select="substring-before($text, $minus-entity)"/>
        <xsl:text>&#x2212;</xsl:text>
        <xsl:call-template name="show-minus">
          <xsl:with-param name="text" select="substring-after($text, $minus-entity)"/>
        </xsl:call-template>
      </xsl:when>
      <xsl:otherwise>
        <xsl:value-of select="$text"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

</xsl:stylesheet>
